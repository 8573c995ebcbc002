// The editor in an X11 window while the audio thread renders and the host automates: mouse
// edits arrive through the window, the host removes and reopens the view, and lets the
// instance go with the view still open.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/iplug/IPlugAAXGUI.h"
#include "tests/controls/ViewTestSupport.h"
#include "tests/plugin/HostThreads.h"
#include "tests/plugin/RenderRig.h"
// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include "tests/controls/XvfbServer.h"

TEST(WindowViewThreads, AudioAutomationAndWindowEditsTogether)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XHostWindow host(server.Name(), 760, 600);
    ASSERT_TRUE(host.Ok());

    auto rig = std::make_unique<RenderRig>();
    // Built before any other thread sees the editor, as the layout is.
    const IRECT knobRect(500, 20, 564, 84);
    auto* knob = new SwatchKnob(rig->plug, rig->plug->GetYCairoContext(), knobRect, kDryWet);
    rig->plug->GetGUI()->AddControl(knob);
    // As attaching the graphics gave the layout's controls their values.
    knob->TakePlugValue(rig->plug->GetParam(kDryWet)->NormalizedValue());
    ASSERT_EQ(rig->Init(), AAX_SUCCESS);
    auto* gui = new AAX_CEffectGUI_IPLUG();
    ASSERT_EQ(gui->Initialize(rig->plug), AAX_SUCCESS);

    // The knob's parameter is left to the mouse.
    HostThreads threads(*rig, kDryWet, std::chrono::microseconds(200));

    // The host's editor thread: open the view in the window, drag and wheel the knob through
    // the X server, remove the container.
    int opened = 0;
    long edits = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    while (elapsed() < std::chrono::seconds(3) ||
           ((!threads.Both(20) || edits < 10) && elapsed() < std::chrono::seconds(60)))
    {
        ASSERT_EQ(gui->SetViewContainer(&host.parent), AAX_SUCCESS) << rig->plug->GetGUI()->ViewError();
        ++opened;
        ASSERT_TRUE(WaitFor([&] { return host.ViewWindow() != 0; }));
        const int middle = (knobRect.L + knobRect.R) / 2;
        const auto dryWet = [&]
        {
            IPlugBase::IMutexLock lock(rig->plug);
            return rig->plug->GetParam(kDryWet)->Value();
        };
        for (int round = 0; round < 4; ++round)
        {
            const double before = dryWet();
            // Each press away from the last one: two quick presses at one place are a double
            // click, which sets the knob to its default instead of dragging it.
            const int x = middle + (round % 2 == 0 ? -8 : 8);
            // Towards the far end: a knob left at its end by lost motion could not move further.
            const bool up = before < 50.0;
            host.Move(x, up ? 70 : 30);
            host.Button(1, true);
            for (int step = 1; step <= 6; ++step)
                host.Move(x, up ? 70 - 6 * step : 30 + 6 * step);
            host.Button(1, false);
            host.Click(x, 50, up ? 4 : 5);
            edits += WaitFor([&] { return dryWet() != before; }, std::chrono::milliseconds(10000));
        }
        ASSERT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);
        ASSERT_TRUE(WaitFor([&] { return host.ViewWindow() == 0; }));
    }

    ASSERT_EQ(gui->SetViewContainer(&host.parent), AAX_SUCCESS);
    ASSERT_TRUE(WaitFor([&] { return host.ViewWindow() != 0; }));
    threads.Stop();
    rig.reset();
    EXPECT_EQ(gui->Release(), 0u);
    EXPECT_TRUE(WaitFor([&] { return host.ViewWindow() == 0; }));

    EXPECT_GE(opened, 2);
    EXPECT_GE(edits, 10);
    EXPECT_TRUE(threads.Both(20)) << threads.Blocks() << " blocks, " << threads.Sets() << " values set";
}
