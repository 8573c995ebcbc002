#include <gtest/gtest.h>

#include "controls/ICairoOscDisplay.h"
#include "tests/controls/ControlsTestSupport.h"

namespace
{
const IColor kCaption{255, 200, 200, 200};

// The editor's 56 by 40 display at the origin: points run from x = 2 to 54, H = 36.
struct Display
{
    explicit Display(int waveform, IRECT rect = IRECT(0, 0, 56, 40)) : editor(60, 44)
    {
        display = editor.Add(new ICairoOscDisplay(nullptr, &editor.context, rect, kCaption));
        display->SetWaveform(waveform);
        editor.PaintAll();
    }
    // The line passes through the 2 x 2 pixels around (x, y).
    bool Lit(int x, int y) const
    {
        int best = 0;
        for (int dy = -1; dy <= 0; ++dy)
            for (int dx = -1; dx <= 0; ++dx)
                best = std::max(best, Editor::Red(editor.Pixel(x + dx, y + dy)));
        return best >= 100;
    }
    bool Dark(int x, int y) const { return editor.Pixel(x, y) == 0u; }
    Editor editor;
    ICairoOscDisplay* display;
};

struct Point
{
    int x, y;
    bool lit;
};
} // namespace

TEST(LfoDisplay, ANewDisplayShowsTheSine)
{
    Editor editor(60, 44);
    auto* display = editor.Add(new ICairoOscDisplay(nullptr, &editor.context, IRECT(0, 0, 56, 40), kCaption));
    EXPECT_EQ(display->Waveform(), ICairoOscDisplay::kSine);
    EXPECT_FALSE(display->GetHitRECT()->AllZero());
}

TEST(LfoDisplay, FourShapesAtNamedPixels)
{
    struct Shape
    {
        int waveform;
        std::vector<Point> points;
    } shapes[] = {
        // Sine: starts mid-height (y 20), top (2) at a quarter period (i 15), bottom (38) at i 41.
        {ICairoOscDisplay::kSine, {{3, 20, true}, {15, 3, true}, {41, 38, true}, {15, 38, false}, {41, 3, false}}},
        // Triangle, period H = 36: i 2 -> 34, i 18 -> 2, i 36 -> 38, i 54 -> 2.
        {ICairoOscDisplay::kTriangle, {{3, 34, true}, {18, 3, true}, {36, 38, true}, {54, 3, true}, {18, 38, false}}},
        // Square: top to the middle (i 27), bottom from i 28, vertical edges at both ends.
        {ICairoOscDisplay::kSquare,
         {{10, 3, true},
          {27, 3, true},
          {40, 38, true},
          {10, 38, false},
          {40, 3, false},
          {2, 20, true},
          {55, 20, true}}},
        // Saw: a ramp falling from top + 2 + 2 slope to the bottom, slope 36 / 52.
        {ICairoOscDisplay::kSaw, {{28, 22, true}, {10, 9, true}, {2, 20, true}, {55, 20, true}, {28, 5, false}}},
    };
    for (const Shape& s : shapes)
    {
        Display d(s.waveform);
        for (const Point& p : s.points)
            EXPECT_EQ(d.Lit(p.x, p.y), p.lit) << "waveform " << s.waveform << " at " << p.x << "," << p.y;
        // Nothing outside the 2-pixel margin, bar the stroke's own half width.
        EXPECT_EQ(d.editor.CountNonBlack(IRECT(56, 0, 60, 44)), 0);
    }
}

TEST(LfoDisplay, SquareDropsBetween27And28)
{
    // 28 is not below 56 x 0.5: the drop is the segment from i 27 (top) to i 28 (bottom).
    Display d(ICairoOscDisplay::kSquare);
    EXPECT_TRUE(d.Lit(27, 3));
    EXPECT_TRUE(d.Lit(29, 38));
    EXPECT_FALSE(d.Lit(25, 38));
    EXPECT_FALSE(d.Lit(31, 3));
}

TEST(LfoDisplay, OutOfRangeWaveformsAndTooSmallRectanglesDrawNothing)
{
    for (int waveform : {4, -1, 1000})
    {
        Display d(waveform);
        EXPECT_EQ(d.editor.CountNonBlack(IRECT(0, 0, 60, 44)), 0) << waveform;
    }
    // Width below 5 or inner height below 1.
    for (IRECT r : {IRECT(0, 0, 4, 40), IRECT(0, 0, 56, 4), IRECT(0, 0, 0, 0)})
    {
        Display d(ICairoOscDisplay::kSine, r);
        EXPECT_EQ(d.editor.CountNonBlack(IRECT(0, 0, 60, 44)), 0);
    }
    Display smallest(ICairoOscDisplay::kSine, IRECT(0, 0, 5, 5));
    EXPECT_EQ(cairo_status(smallest.editor.context.GetCairo()), CAIRO_STATUS_SUCCESS);
}
