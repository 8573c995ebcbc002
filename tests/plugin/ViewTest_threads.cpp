// The editor's view thread beside the audio thread and host automation: the host opens and
// removes the view container again and again, and finally lets the instance go with the view
// still open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/aax/AAX_NativeParent.h"
#include "platform/iplug/IPlugAAXGUI.h"
#include "tests/plugin/RenderRig.h"

namespace
{

struct Offscreen
{
    Offscreen() : pixels(760 * 600)
    {
        parent.kind = AAX_NativeParent::kOffscreen;
        parent.pixels = pixels.data();
        parent.width = parent.stride = 760;
        parent.height = 600;
    }
    std::vector<uint32_t> pixels;
    AAX_NativeParent parent;
};

} // namespace

TEST(ViewThreads, AudioAutomationAndTheViewTogether)
{
    auto rig = std::make_unique<RenderRig>();
    ASSERT_EQ(rig->Init(), AAX_SUCCESS);
    auto* gui = new AAX_CEffectGUI_IPLUG();
    ASSERT_EQ(gui->Initialize(rig->plug), AAX_SUCCESS);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, sets{0};
    std::thread audio(
        [&]
        {
            const auto in = TestSignal(2, 512);
            std::vector<std::vector<float>> out(2, std::vector<float>(512));
            int k = 0;
            while (!stop.load())
            {
                rig->Render(in, out, 0, (k++ % 5 == 0) ? 128 : 512);
                ++blocks;
            }
        });
    std::thread automation(
        [&]
        {
            int k = 0;
            while (!stop.load())
            {
                rig->Set(k % kParamCount, (k % 11) / 10.0);
                ++k;
                ++sets;
            }
        });

    // The host's editor thread: open a view, let it show a few frames, remove the container.
    Offscreen screens[2];
    int opened = 0;
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    while (elapsed() < std::chrono::seconds(3) ||
           ((blocks < 20 || sets < 20 || frames < 10) && elapsed() < std::chrono::seconds(60)))
    {
        Offscreen& screen = screens[opened % 2];
        ASSERT_EQ(gui->SetViewContainer(&screen.parent), AAX_SUCCESS);
        ++opened;
        const uint64_t before = screen.parent.frames.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (screen.parent.frames.load() < before + 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frames += screen.parent.frames.load() - before;
        ASSERT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);
    }

    // Last: the view open while the audio stops and the host lets go of the instance; the
    // editor object's release closes the view before the instance goes.
    Offscreen last;
    ASSERT_EQ(gui->SetViewContainer(&last.parent), AAX_SUCCESS);
    stop.store(true);
    audio.join();
    automation.join();
    rig.reset();
    EXPECT_EQ(gui->Release(), 0u);

    EXPECT_GE(opened, 2);
    EXPECT_GE(frames, 10u);
    EXPECT_GE(blocks.load(), 20);
    EXPECT_GE(sets.load(), 20);
}
