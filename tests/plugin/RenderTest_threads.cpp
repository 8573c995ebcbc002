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
    rig.AttachProbes();
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, sets{0}, paints{0};
    bool finite = true;

    std::thread audio([&] {
        const auto in = TestSignal(2, 512);
        std::vector<std::vector<float>> out(2, std::vector<float>(512));
        int k = 0;
        while (!stop.load())
        {
            rig.transport.SetTempo(k % 50 == 0 ? 100.0 + k % 7 : rig.plug->HostTempoInUse());
            const int n = (k++ % 3 == 0) ? 256 : 512; // length changes reset on this thread
            rig.Render(in, out, 0, n);
            for (int i = 0; i < n; ++i)
                finite = finite && std::isfinite(out[0][i]) && std::isfinite(out[1][i]);
            ++blocks;
        }
    });
    std::thread automation([&] {
        int k = 0;
        while (!stop.load())
        {
            rig.Set(k % kParamCount, (k % 11) / 10.0);
            rig.Bypass(k % 97 == 0);
            ++k;
            ++sets;
        }
    });
    std::thread view([&] {
        IGraphics* gui = rig.plug->GetGUI();
        int k = 0;
        while (!stop.load())
        {
            gui->OnTimerTick();
            rig.plug->SetParameterFromGUI(k % kParamCount, (k % 5) / 4.0); // editor edits
            ++k;
            ++paints;
        }
    });

    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop.store(true);
    audio.join();
    automation.join();
    view.join();

    EXPECT_TRUE(finite);
    EXPECT_GT(blocks.load(), 10);
    EXPECT_GT(sets.load(), 10);
    EXPECT_GT(paints.load(), 10);
    for (int i = 0; i < kParamCount; ++i)
    {
        const IParam* p = rig.plug->GetParam(i);
        EXPECT_GE(p->Value(), p->GetMin());
        EXPECT_LE(p->Value(), p->GetMax());
    }
}
