// The input controls with other threads: host-side value changes and greying while the view
// paints and clicks, and the preset selector's own lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "controls/ICairoDropdown.h"
#include "controls/ICairoFlatKnob.h"
#include "controls/ICairoPanKnob.h"
#include "controls/ICairoPresetMenu.h"
#include "controls/ICairoSwitch.h"
#include "tests/controls/InputControlsFixture.h"

namespace
{
const IColor kAccent{255, 255, 205, 67};
}

// A host thread assigns parameters under the plug-in mutex, pushes them to the controls and
// greys and restores a knob, while the view thread paints and clicks every input control.
TEST(InputControlsThreads, HostChangesWhileTheViewPaintsAndClicks)
{
    FixtureEditor e(400, 100);
    auto* time = e.Add(new ICairoFlatKnob(&e.plug, kFxTime, &e.context, IRECT(0, 0, 64, 64), kAccent, kValueInside, 0));
    e.Add(new ICairoPanKnob(&e.plug, kFxPan, &e.context, IRECT(70, 0, 134, 64), kAccent, kValueInside, 0));
    e.Add(new ICairoSwitch(&e.plug, kFxFlag, &e.context, IRECT(140, 0, 156, 28), kAccent));
    e.Add(new ICairoDropdown(&e.plug, &e.context, IRECT(160, 0, 216, 20), kFxWave, kAccent));
    e.Add(new ICairoPresetMenu(&e.plug, &e.context, IRECT(220, 0, 392, 20), kAccent));
    e.Install();
    e.graphics.OpenWindow(nullptr);

    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    std::thread host(
        [&]
        {
            const int params[] = {kFxTime, kFxPan, kFxFlag, kFxWave};
            long n = 0;
            while (!stop.load())
            {
                const int p = params[n % 4];
                const double v = 0.5 + 0.5 * std::sin(double(n) * 0.01);
                {
                    IPlugBase::IMutexLock lock(&e.plug);
                    e.plug.GetParam(p)->AssignNormalized(v);
                    e.plug.ApplyParameterChange(p, kChangeByHost);
                }
                e.graphics.PushValueToControls(p, true, e.plug.GetParam(p)->NormalizedValue());
                if (n % 50 == 0)
                    e.graphics.SetGrayedForParam(kFxTime, (n / 50) % 2 == 1);
                if (n % 200 == 0)
                    e.plug.ClearLog();
                changes.store(++n);
            }
        });

    int paints = 0;
    long turns = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    while (elapsed() < std::chrono::seconds(2) ||
           ((paints < 4 || changes.load() < 1000) && elapsed() < std::chrono::seconds(60)))
    {
        switch (turns++ % 6)
        {
        case 0:
            e.graphics.OnMouseDown(8, 8, kLeftButton);
            e.graphics.OnMouseDrag(8, 2, kShiftLeft);
            e.graphics.OnMouseUp(8, 2, kLeftButton);
            break;
        case 1: e.graphics.OnMouseWheel(80, 8, kLeftButton, 1); break;
        case 2: e.Click(148, 10, kLeftButton); break;
        case 3:
            e.Responder().QueuePopupPick(int(turns % 4));
            e.Click(170, 10, kLeftButton);
            break;
        case 4:
            e.Responder().QueuePopupPick(int(turns % kFxPresets));
            e.Click(300, 10, kLeftButton);
            break;
        case 5: e.Click(300, 10, kRightButton); break;
        }
        e.graphics.MarkAllChanged();
        paints += e.graphics.OnTimerTick();
    }
    stop.store(true);
    host.join();

    EXPECT_GT(paints, 3);
    EXPECT_GT(changes.load(), 1000);
    EXPECT_EQ(cairo_status(e.context.GetCairo()), CAIRO_STATUS_SUCCESS);
    EXPECT_GE(time->GetValue(), 0.0);
    EXPECT_LE(time->GetValue(), 1.0);
}

// The selector's lock is held through the menu, the dialog and the file operation: a second
// opening of the same selector waits until the first is over.
TEST(InputControlsThreads, PresetSelectorSerialisesItsPopupHandling)
{
    FixtureEditor e(200, 40);
    auto* menu = e.Add(new ICairoPresetMenu(&e.plug, &e.context, IRECT(0, 0, 200, 20), kAccent));
    e.graphics.OpenWindow(nullptr);

    std::thread second;
    std::atomic<bool> secondDone{false};
    size_t popupsDuringFileOp = 0;
    bool started = false;
    e.plug.duringFileOp = [&]
    {
        if (started)
            return;
        started = true;
        second = std::thread(
            [&]
            {
                menu->ShowPresetPopup();
                secondDone.store(true);
            });
        // Long enough for an unguarded second opening to reach the popup.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        popupsDuringFileOp = e.Responder().Popups().size();
    };
    e.Responder().QueuePopupPick(kFxPresets + 1); // "Save Program..."
    e.Responder().QueueFile("/tmp/serialised/One.fxp");
    e.Responder().QueuePopupDismiss(); // the second opening's answer
    menu->ShowPresetPopup();
    ASSERT_TRUE(second.joinable());
    second.join();

    EXPECT_EQ(popupsDuringFileOp, 1u);
    EXPECT_TRUE(secondDone.load());
    EXPECT_EQ(e.Responder().Popups().size(), 2u);
    EXPECT_EQ(e.plug.Kinds(), (std::vector<std::string>{"SaveProgramFile", "ModifyCurrentPreset"}));
}
