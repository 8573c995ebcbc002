// The editor's view thread beside the audio thread and host automation: the host opens and
// removes the view container again and again, and finally lets the instance go with the view
// still open.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/iplug/IPlugAAXGUI.h"
#include "tests/controls/ViewTestSupport.h"
#include "tests/plugin/HostThreads.h"
#include "tests/plugin/RenderRig.h"

TEST(ViewThreads, AudioAutomationAndTheViewTogether)
{
    auto rig = std::make_unique<RenderRig>();
    ASSERT_EQ(rig->Init(), AAX_SUCCESS);
    auto* gui = new AAX_CEffectGUI_IPLUG();
    ASSERT_EQ(gui->Initialize(rig->plug), AAX_SUCCESS);
    HostThreads host(*rig);

    // The host's editor thread: open a view, let it show a few frames, remove the container.
    OffscreenHost screens[2] = {{760, 600}, {760, 600}};
    int opened = 0;
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    while (elapsed() < std::chrono::seconds(3) ||
           ((!host.Both(20) || frames < 10) && elapsed() < std::chrono::seconds(60)))
    {
        OffscreenHost& screen = screens[opened % 2];
        ASSERT_EQ(gui->SetViewContainer(&screen.parent), AAX_SUCCESS);
        ++opened;
        const uint64_t before = screen.Frames();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (screen.Frames() < before + 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frames += screen.Frames() - before;
        ASSERT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);
    }

    // Last: the view open while the audio stops and the host lets go of the instance; the
    // editor object's release closes the view before the instance goes.
    OffscreenHost last(760, 600);
    ASSERT_EQ(gui->SetViewContainer(&last.parent), AAX_SUCCESS);
    host.Stop();
    rig.reset();
    EXPECT_EQ(gui->Release(), 0u);

    EXPECT_GE(opened, 2);
    EXPECT_GE(frames, 10u);
    EXPECT_TRUE(host.Both(20)) << host.Blocks() << " blocks, " << host.Sets() << " values set";
}
