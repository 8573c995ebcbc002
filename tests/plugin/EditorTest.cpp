// The editor every instance builds: its controls in the layout's order with their values, its
// pointers, hit testing and redraw.
#include <gtest/gtest.h>

#include <vector>

#include "controls/ICairoLabel.h"
#include "tests/plugin/RenderRig.h"

namespace
{
const IRECT kFullEditor(0, 0, 760, 600);
const IRECT kTitle(4, 544, 284, 596);

std::vector<uint32_t> Pixels(const IGraphics& gui, IRECT r)
{
    std::vector<uint32_t> pixels;
    for (int y = r.T; y < r.B; ++y)
        for (int x = r.L; x < r.R; ++x)
            pixels.push_back(gui.GetPixel(x, y));
    return pixels;
}

// Ticks until nothing is left to paint.
void Settle(IGraphics& gui)
{
    for (int i = 0; i < 10 && gui.OnTimerTick(); ++i)
    {
    }
}
} // namespace

TEST(EditorRedraw, ALevelPushLeavesTheTitleAsItWas)
{
    RenderRig rig(48000.0f);
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    IGraphics& gui = *rig.plug->GetGUI();
    gui.PaintAll(kFullEditor);
    Settle(gui);
    const std::vector<uint32_t> title = Pixels(gui, kTitle);
    // The title is drawn: some of its pixels carry the accent colour's red.
    int accent = 0;
    for (uint32_t p : title)
        accent += ((p >> 16) & 0xFF) > 200;
    ASSERT_GT(accent, 100);

    // One block of signal pushes a level into both scopes and both meters, which flags them.
    const auto in = TestSignal(2, 512);
    std::vector<std::vector<float>> out(2, std::vector<float>(512));
    rig.Render(in, out, 0, 512);
    const std::vector<uint32_t> strip = Pixels(gui, IRECT(700, 0, 760, 132));
    ASSERT_TRUE(gui.OnTimerTick());

    EXPECT_EQ(Pixels(gui, kTitle), title);
    EXPECT_NE(Pixels(gui, IRECT(700, 0, 760, 132)), strip); // the newest level, at the right
}
