/*
 * Stress test in which a second thread plays the audio side, feeding two oscilloscopes, a bar
 * meter and an LFO display while the main thread forces a full repaint on every timer tick.
 * Besides the controls themselves, the threads share only two atomics: a stop flag raised by the
 * main thread and a block counter published by the worker. Every control is added before the
 * thread starts, and the thread is joined before any expectation reads them, so the controls
 * outlive the worker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "controls/ICairoBarMeterVert.h"
#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoOscDisplay.h"
#include "controls/ICairoOscilloscope.h"
#include "tests/controls/ControlsTestSupport.h"

// The audio side pushes levels, changes the shown length and replaces the scopes' histories
// while the view paints them: nothing may race, crash or read a freed history.
TEST(ControlsThreads, LevelFeedsAndResetsWhilePainting)
{
    Editor editor(400, 200);
    editor.Add(
        new ICairoGradientBkg(nullptr, &editor.context, IRECT(0, 0, 400, 200), IColor(255, 40, 40, 40), false, false));
    auto* in = editor.Add(new ICairoOscilloscope(nullptr, &editor.context, IRECT(0, 0, 400, 100),
                                                 IColor(255, 255, 205, 67), -36.0, true));
    auto* out = editor.Add(new ICairoOscilloscope(nullptr, &editor.context, IRECT(0, 0, 400, 100),
                                                  IColor(255, 200, 200, 200), -36.0, false));
    auto* meter = editor.Add(new ICairoBarMeterVert(nullptr, &editor.context, IRECT(10, 120, 14, 184)));
    auto* lfo = editor.Add(
        new ICairoOscDisplay(nullptr, &editor.context, IRECT(100, 120, 156, 160), IColor(255, 200, 200, 200)));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio(
        [&]
        {
            // Rates change every 4000 blocks in turn: block 0 resets to 8000, block 4000 to 11025,
            // block 8000 to 16000, then block 12000 back to 8000.
            const int rates[] = {8000, 11025, 16000};
            const int frames[] = {1, 16, 64, 512};
            long n = 0;
            while (!stop.load())
            {
                if (n % 4000 == 0)
                {
                    int rate = rates[(n / 4000) % 3];
                    in->ResetHistory(rate);
                    out->ResetHistory(rate);
                }
                // The block size steps every 1000 blocks through 1, 16, 64 and 512, so at 8000 Hz
                // the requested length ranges from 40000 (f = 1) down to 78 (f = 512).
                int f = frames[(n / 1000) % 4];
                // The level follows a slow sine and stays within 0..1.
                double level = 0.5 + 0.5 * std::sin(double(n) * 0.01);
                in->SetHistoryLength(int(in->SampleRate() / double(f) * 5.0));
                in->TakePlugValue(level);
                meter->TakePlugValue(level);
                out->SetHistoryLength(int(out->SampleRate() / double(f) * 5.0));
                out->TakePlugValue(level * 0.5);
                lfo->SetWaveform(int(n / 500) % 5);
                // The counter is stored only after the block's calls, so the main loop counts
                // finished blocks only.
                blocks.store(++n);
            }
        });

    int paints = 0;
    // Three seconds, and until both sides have had their turns (a sanitizer build is slow).
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    // The loop runs at least three seconds, then keeps going (up to a sixty-second cap) until the
    // counts the expectations below need have been reached.
    while (elapsed() < std::chrono::seconds(3) ||
           ((paints < 4 || blocks.load() < 1000) && elapsed() < std::chrono::seconds(60)))
    {
        // Flagging everything before each tick makes every tick repaint all controls; each tick
        // that painted adds one to paints.
        editor.graphics.MarkAllChanged();
        paints += editor.graphics.OnTimerTick();
    }
    // The worker must stop and be joined before the expectations read the controls it was writing.
    stop.store(true);
    audio.join();

    EXPECT_GT(paints, 3);
    EXPECT_GT(blocks.load(), 1000);
    EXPECT_EQ(cairo_status(editor.context.GetCairo()), CAIRO_STATUS_SUCCESS);
    EXPECT_GE(meter->Peak(), 0.0);
    // Whatever lengths were requested above, the stored length must not exceed the capacity.
    EXPECT_LE(in->HistoryLength(), in->HistoryCapacity());
}
