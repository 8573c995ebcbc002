// Audio, host automation and the editor's painting and edits on their own threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "tests/plugin/RenderRig.h"

TEST(Threads, RenderAutomationAndPaintTogether)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    // stop ends all three loops; the counters show that each thread took at least ten turns before
    // the checks below run.
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, sets{0}, paints{0};
    // A plain bool written only by the audio thread and read only after the joins below, which
    // order those writes before the read.
    bool finite = true;

    std::thread audio(
        [&]
        {
            const auto in = TestSignal(2, 512);
            std::vector<std::vector<float>> out(2, std::vector<float>(512));
            int k = 0;
            while (!stop.load())
            {
                // Every 50th block moves the tempo to 100 + k % 7 BPM (k = 50 gives 101); the
                // other blocks hand back the tempo in use, so it stays put.
                rig.transport.SetTempo(k % 50 == 0 ? 100.0 + k % 7 : rig.plug->HostTempoInUse());
                const int n = (k++ % 3 == 0) ? 256 : 512; // length changes reset on this thread
                rig.Render(in, out, 0, n);
                for (int i = 0; i < n; ++i)
                    finite = finite && std::isfinite(out[0][i]) && std::isfinite(out[1][i]);
                ++blocks;
            }
        });
    std::thread automation(
        [&]
        {
            int k = 0;
            while (!stop.load())
            {
                // Cycles through every parameter with normalised values 0.0 to 1.0 in tenths (k =
                // 10 gives 1.0), so both ends of the range are sent.
                rig.Set(k % kParamCount, (k % 11) / 10.0);
                // Bypass turns on for one step in 97 and off on all the others.
                rig.Bypass(k % 97 == 0);
                ++k;
                ++sets;
            }
        });
    std::thread view(
        [&]
        {
            IGraphics* gui = rig.plug->GetGUI();
            int k = 0;
            while (!stop.load())
            {
                gui->OnTimerTick();
                // Editor values step through 0, 0.25, 0.5, 0.75 and 1 over the same parameters the
                // automation thread writes.
                rig.plug->SetParameterFromGUI(k % kParamCount, (k % 5) / 4.0); // editor edits
                ++k;
                ++paints;
            }
        });

    // At least two seconds, and until every thread has had its turns: a sanitizer build can
    // starve one of them for a while.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    while (elapsed() < std::chrono::seconds(2) ||
           ((blocks < 10 || sets < 10 || paints < 10) && elapsed() < std::chrono::seconds(60)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.store(true);
    // All three threads are joined before finite and the counters are read.
    audio.join();
    automation.join();
    view.join();

    EXPECT_TRUE(finite);
    EXPECT_GE(blocks.load(), 10);
    EXPECT_GE(sets.load(), 10);
    EXPECT_GE(paints.load(), 10);
    // Whatever order the three threads' writes landed in, each parameter must end within its own
    // range.
    for (int i = 0; i < kParamCount; ++i)
    {
        const IParam* p = rig.plug->GetParam(i);
        EXPECT_GE(p->Value(), p->GetMin());
        EXPECT_LE(p->Value(), p->GetMax());
    }
}
