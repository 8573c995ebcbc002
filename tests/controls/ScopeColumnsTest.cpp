// A scope showing more history than it has pixel columns draws each column as the run between
// its lowest and highest points: the same picture as drawing every point, at a bounded cost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "controls/ICairoOscilloscope.h"
#include "tests/controls/ControlsTestSupport.h"

namespace
{
const IColor kAccent{255, 255, 205, 67};
const IRECT kScopeRect(10, 20, 90, 84); // 80 columns, 64 rows

// A scope holding n pushed levels between -40 dB and +3 dB from a fixed sequence: jumping
// at random, or (smooth) following three slow swells with a little noise, as block levels do.
ICairoOscilloscope* FilledScope(Editor& editor, int n, uint32_t seed, bool smooth = false)
{
    auto* scope = editor.Add(new ICairoOscilloscope(nullptr, &editor.context, kScopeRect, kAccent, -36.0, false));
    scope->ResetHistory(48000);
    scope->SetHistoryLength(n);
    uint32_t state = seed;
    for (int i = 0; i < n; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double u = double(state >> 8) / double(1u << 24);
        const double db = smooth ? -18.5 + 20.0 * std::sin(6.283185307 * 3.0 * i / n) + 2.0 * u : -40.0 + 43.0 * u;
        scope->TakePlugValue(std::pow(10.0, db / 20.0));
    }
    return scope;
}

// The curve as a polyline through every point of the history, oldest at the left.
void DrawEveryPoint(cairo_t* cr, const ICairoOscilloscope& scope, IRECT r, IColor color)
{
    const int w = r.W(), h = r.H();
    const int n = scope.HistoryLength();
    cairo_new_path(cr);
    cairo_rectangle(cr, r.L, r.T, w, h);
    cairo_clip(cr);
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, color.R / 255.0, color.G / 255.0, color.B / 255.0);
    cairo_move_to(cr, r.L, r.B);
    for (int i = 0; i < n; ++i)
        cairo_line_to(cr, double(r.L + (int64_t(w) * i) / n), r.T + h - scope.HistoryEntry(n - 1 - i) * h);
    cairo_line_to(cr, r.R, r.B);
    cairo_line_to(cr, r.L, r.B);
    cairo_close_path(cr);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgba(cr, color.R / 255.0, color.G / 255.0, color.B / 255.0, 0.7);
    cairo_fill_preserve(cr);
    cairo_reset_clip(cr);
}

struct Comparison
{
    int differing = 0; // pixels that differ at all
    int largest = 0;   // largest difference of one colour component
    int far = 0;       // pixels with a component more than a quarter of full scale apart
};

Comparison Compare(const Editor& a, const Editor& b, IRECT r)
{
    Comparison c;
    for (int y = r.T - 2; y < r.B + 2; ++y)
        for (int x = r.L - 2; x < r.R + 2; ++x)
        {
            const uint32_t p = a.Pixel(x, y), q = b.Pixel(x, y);
            if (p == q)
                continue;
            ++c.differing;
            int largest = 0;
            for (int shift : {0, 8, 16})
                largest = std::max(largest, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            c.largest = std::max(c.largest, largest);
            c.far += largest > 64;
        }
    return c;
}

int PathPoints(cairo_t* cr)
{
    cairo_path_t* path = cairo_copy_path(cr);
    int points = 0;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length)
        ++points;
    cairo_path_destroy(path);
    return points;
}
} // namespace

TEST(LevelScopeColumns, HistoriesThatFitTheColumnsDrawEveryPointExactly)
{
    for (int n : {1, 2, 57, 79, 80})
    {
        Editor drawn, reference;
        ICairoOscilloscope* scope = FilledScope(drawn, n, 7u + uint32_t(n));
        drawn.PaintAll();
        ICairoOscilloscope* twin = FilledScope(reference, n, 7u + uint32_t(n));
        DrawEveryPoint(reference.context.GetCairo(), *twin, kScopeRect, kAccent);
        const Comparison c = Compare(drawn, reference, kScopeRect);
        EXPECT_EQ(c.differing, 0) << "n = " << n;
        EXPECT_EQ(scope->HistoryLength(), n);
    }
}

TEST(LevelScopeColumns, AFewPointsPerColumnDrawThePictureOfEveryPoint)
{
    // Up to four points per column: each column's first point, extremes and last point, which
    // the line through all of them covers exactly. 81: two points share one column.
    for (int n : {81, 203, 319})
    {
        Editor drawn, reference;
        FilledScope(drawn, n, 11u + uint32_t(n));
        drawn.PaintAll();
        ICairoOscilloscope* twin = FilledScope(reference, n, 11u + uint32_t(n));
        DrawEveryPoint(reference.context.GetCairo(), *twin, kScopeRect, kAccent);
        const Comparison c = Compare(drawn, reference, kScopeRect);
        // Only the rasteriser's rounding along overlapping edges may differ.
        EXPECT_LE(c.largest, 2) << "n = " << n;
        EXPECT_LE(c.differing, kScopeRect.W() * kScopeRect.H() / 50) << "n = " << n;
    }
}

TEST(LevelScopeColumns, LongHistoriesDrawTheSamePictureAtABoundedCost)
{
    // Four points per column and more: the band. 430: 512-frame blocks at 44.1 kHz on this
    // 80-pixel scope; 3750: 64-frame blocks at 48 kHz; 240000: one-frame blocks at 48 kHz,
    // whose every-point drawing takes far too long to serve as a reference.
    for (int n : {320, 430, 3750, 240000})
    {
        Editor drawn, reference;
        FilledScope(drawn, n, 11u + uint32_t(n), true);
        drawn.PaintAll();
        // The path the paint leaves (the area's outline) grows with the width only.
        EXPECT_LE(PathPoints(drawn.context.GetCairo()), 3 * kScopeRect.W() + 3) << "n = " << n;
        if (n > 10000)
            continue;

        ICairoOscilloscope* twin = FilledScope(reference, n, 11u + uint32_t(n), true);
        DrawEveryPoint(reference.context.GetCairo(), *twin, kScopeRect, kAccent);
        const Comparison c = Compare(drawn, reference, kScopeRect);
        // The same shape: only edge pixels differ, where the outline and the round ends are
        // traced rather than stroked (about 1 % of the area by more than a quarter).
        EXPECT_LE(c.far, kScopeRect.W() * kScopeRect.H() / 64) << "n = " << n;
        EXPECT_LE(c.differing, kScopeRect.W() * kScopeRect.H() / 10) << "n = " << n;
    }
}

TEST(LevelScopeColumns, AColumnReachesItsLowestAndHighestPoints)
{
    // One loud and one silent point hidden in the middle of a column of mid levels: the column
    // must still reach the top and the bottom.
    Editor editor;
    const int n = 80 * 40;
    auto* scope = editor.Add(new ICairoOscilloscope(nullptr, &editor.context, kScopeRect, kAccent, -36.0, false));
    scope->ResetHistory(48000);
    scope->SetHistoryLength(n);
    for (int i = 0; i < n; ++i)
    {
        // Index i from the oldest: column i / 40. Column 40 holds the loud point, 60 the silent.
        double level = std::pow(10.0, -18.0 / 20.0);
        if (i == 40 * 40 + 17)
            level = 1.0;
        if (i == 60 * 40 + 23)
            level = 0.0;
        scope->TakePlugValue(level);
    }
    editor.PaintAll();
    const int loudX = kScopeRect.L + 40, silentX = kScopeRect.L + 60;
    // The stroke reaches the top row at the loud column and nowhere far from it.
    EXPECT_TRUE(PixelNear(editor.Pixel(loudX, kScopeRect.T), 255, 205, 67, 40));
    EXPECT_EQ(editor.Pixel(loudX + 10, kScopeRect.T), 0u);
    // Below the mid level the silent column is drawn down to the bottom; its neighbours are filled
    // there too, but the stroke runs along the column itself.
    const int midY = kScopeRect.T + kScopeRect.H() / 2;
    EXPECT_NE(editor.Pixel(silentX, midY + 10), editor.Pixel(silentX + 10, midY + 10));
    // After the newest point the line drops to the bottom-right corner, through the last
    // pixel column.
    for (int y = midY + 4; y < kScopeRect.B - 2; y += 6)
        EXPECT_TRUE(PixelNear(editor.Pixel(kScopeRect.R - 1, y), 255, 205, 67, 40)) << y;
}
