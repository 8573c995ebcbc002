/*
 * Tests for the level oscilloscope and the vertical bar meter. For the scope they cover the
 * mapping from a linear level to a history entry on a dB scale above a floor, the history with the
 * newest entry first, its sizing from a sample rate and the shown length, and the filled curve and
 * grid labels it paints. For the meter they cover peak hold, mask height, colour bands and the
 * fall of the peak on each paint. Pure functions and state are checked on controls built without
 * an Editor. Drawing is checked by painting into an Editor and sampling pixels, with TextTrace
 * recording the text calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controls/ICairoBarMeterVert.h"
#include "controls/ICairoOscilloscope.h"
#include "tests/controls/ControlsTestSupport.h"

namespace
{
const IColor kAccent{255, 255, 205, 67};
// Levels at or below this many dB map to entry 0.
constexpr double kFloor = -36.0;
// Together with kNaN, used to check that non-finite levels are dropped.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The linear level of a dB value.
double Level(double db)
{
    // For example, Level(-18) is about 0.126 and Level(-6) is about 0.501.
    return std::pow(10.0, db / 20.0);
}
} // namespace

TEST(LevelScope, LevelMapsToAnEntryLinearInDbAboveTheFloor)
{
    // entry = max(0, 1 - dB / floor) with dB = max(floor, 20 log10 |level|).
    struct Case
    {
        double level;
        double entry;
    } cases[] = {
        {1.0, 1.0},
        {0.5, 1.0 - 20.0 * std::log10(0.5) / kFloor}, // 0.832761...
        {-0.5, 1.0 - 20.0 * std::log10(0.5) / kFloor},
        {Level(-18.0), 0.5},
        {Level(-6.0), 5.0 / 6.0},
        {0.0, 0.0},
        {Level(-36.0), 0.0},
        {Level(-60.0), 0.0},
        {2.0, 1.0 + 20.0 * std::log10(2.0) / 36.0}, // above the top, nothing limits it
    };
    // For example, Level(-18) gives 1 - (-18) / (-36) = 0.5, and -0.5 maps like 0.5 because its
    // magnitude is used.
    for (const Case& c : cases)
        EXPECT_NEAR(ICairoOscilloscope::LevelToEntry(c.level, kFloor), c.entry, 1e-12) << c.level;
    // This pins the 0.5 case to a literal number, so the table's own formula is checked too.
    EXPECT_NEAR(ICairoOscilloscope::LevelToEntry(0.5, kFloor), 0.832761, 1e-6);
}

TEST(LevelScope, NewestEntryFirstAndNonFiniteLevelsIgnored)
{
    // Before any reset, the history length and capacity both equal the 100-pixel width and the
    // sample rate is 0.
    ICairoOscilloscope scope(nullptr, nullptr, IRECT(0, 0, 100, 60), kAccent, kFloor, false);
    EXPECT_EQ(scope.HistoryLength(), 100);
    EXPECT_EQ(scope.HistoryCapacity(), 100);
    EXPECT_EQ(scope.SampleRate(), 0);
    for (double level : {1.0, 0.5, 0.0})
        scope.TakePlugValue(level);
    // NaN and plus or minus infinity are dropped, so entry 0 is still the 0.0 pushed last.
    for (double level : {kNaN, kInf, -kInf})
        scope.TakePlugValue(level);
    EXPECT_EQ(scope.HistoryEntry(0), 0.0);
    EXPECT_NEAR(scope.HistoryEntry(1), 0.832761, 1e-6);
    EXPECT_EQ(scope.HistoryEntry(2), 1.0);
    // Entry 3 was never written and reads zero.
    EXPECT_EQ(scope.HistoryEntry(3), 0.0);
    // The oldest entries fall off after a full turn.
    for (int i = 0; i < 99; ++i)
        scope.TakePlugValue(Level(-18.0));
    // The 99 new entries fill indices 0 to 98, and the earlier 0.0 moves to index 99. The 0.5 and
    // 1.0 would sit at 100 and 101, past capacity 100, so they have fallen off.
    EXPECT_NEAR(scope.HistoryEntry(98), 0.5, 1e-12);
    EXPECT_EQ(scope.HistoryEntry(99), 0.0);
}

TEST(LevelScope, ResetSizesTheHistoryFromTheRateAndABlockSetsTheShownLength)
{
    ICairoOscilloscope scope(nullptr, nullptr, IRECT(0, 0, 760, 132), kAccent, kFloor, true);
    scope.TakePlugValue(1.0);
    scope.ResetHistory(44100);
    EXPECT_EQ(scope.SampleRate(), 44100);
    // The capacity is five seconds of entries at the rate: 5 x 44100 = 220500.
    EXPECT_EQ(scope.HistoryCapacity(), 5 * 44100);
    EXPECT_EQ(scope.HistoryLength(), 5 * 44100);
    // The 1.0 pushed before the reset is gone.
    EXPECT_EQ(scope.HistoryEntry(0), 0.0); // new history is all zeros

    // What the plug-in writes each block: trunc(rate / frames x 5).
    struct Case
    {
        int rate, frames, length;
    } cases[] = {{44100, 512, 430}, {48000, 64, 3750}, {44100, 1, 220500}};
    for (const Case& c : cases)
    {
        scope.ResetHistory(c.rate);
        // For example, 44100 / 512 x 5 = 430.66, truncated to 430; 44100 / 1 x 5 = 220500 equals
        // the capacity.
        scope.SetHistoryLength(int(scope.SampleRate() / double(c.frames) * 5.0));
        EXPECT_EQ(scope.HistoryLength(), c.length) << c.rate << "/" << c.frames;
    }
    // Never more than the history holds.
    scope.SetHistoryLength(1 << 30);
    // The length is clamped to the capacity.
    EXPECT_EQ(scope.HistoryLength(), scope.HistoryCapacity());
    scope.SetHistoryLength(-5);
    // A negative length is clamped to zero.
    EXPECT_EQ(scope.HistoryLength(), 0);
}

TEST(LevelScope, AResetWithoutAUsableRateKeepsTheOldHistory)
{
    ICairoOscilloscope scope(nullptr, nullptr, IRECT(0, 0, 50, 20), kAccent, kFloor, false);
    // Rate 1000 gives a capacity of 5000.
    scope.ResetHistory(1000);
    scope.SetHistoryLength(10);
    scope.TakePlugValue(1.0);
    // The rates tried are zero, a negative rate, and one where 5 x INT_MAX is beyond the int
    // range.
    for (int rate : {0, -44100, std::numeric_limits<int>::max()})
    {
        scope.ResetHistory(rate);
        EXPECT_EQ(scope.SampleRate(), 1000);
        EXPECT_EQ(scope.HistoryCapacity(), 5000);
        EXPECT_EQ(scope.HistoryLength(), 10);
        // The entry pushed before these resets survives them.
        EXPECT_EQ(scope.HistoryEntry(0), 1.0);
    }
}

namespace
{
// A 100 x 60 editor filled by one scope, whose history starts at 100 entries.
struct ScopeCanvas
{
    ScopeCanvas() : editor(100, 60)
    {
        scope =
            editor.Add(new ICairoOscilloscope(nullptr, &editor.context, IRECT(0, 0, 100, 60), kAccent, kFloor, false));
    }
    void Fill(double level)
    {
        // Pushing as many levels as the capacity overwrites every entry with the level.
        for (int i = 0; i < scope->HistoryCapacity(); ++i)
            scope->TakePlugValue(level);
    }
    Editor editor;
    ICairoOscilloscope* scope;
};
// The fill: the scope colour at alpha 0.7 over black.
constexpr int kFillR = 178, kFillG = 143, kFillB = 47;
} // namespace

TEST(LevelScope, AFlatHistoryDrawsAFilledCurveAtItsHeight)
{
    ScopeCanvas c;
    c.Fill(Level(-18.0)); // entry 0.5: the curve at y = 30
    c.editor.PaintAll();
    Editor& e = c.editor;
    // Row 27 is clear of the outline, which covers rows 29 and 30 around y = 30.
    EXPECT_EQ(e.Pixel(50, 27), 0u);
    EXPECT_TRUE(PixelNear(e.Pixel(50, 29), 255, 205, 67)); // outline above the curve
    EXPECT_TRUE(PixelNear(e.Pixel(50, 30), 255, 205, 67)); // outline under the fill
    // The fill is the accent at alpha 0.7 over black: 255 x 0.7 = 178.5, 205 x 0.7 = 143.5 and 67
    // x 0.7 = 46.9, hence 178, 143 and 47.
    EXPECT_TRUE(PixelNear(e.Pixel(50, 45), kFillR, kFillG, kFillB));
    EXPECT_TRUE(PixelNear(e.Pixel(50, 58), kFillR, kFillG, kFillB));
}

TEST(LevelScope, SilenceDrawsAFlatLineAlongTheBottom)
{
    ScopeCanvas c;
    // Every entry is 0, so the curve lies on the bottom edge at y = 60.
    c.Fill(0.0);
    c.editor.PaintAll();
    EXPECT_TRUE(PixelNear(c.editor.Pixel(50, 59), 255, 205, 67));
    // The count leaves out two pixels at the left and right and the bottom two rows, where the
    // outline may reach.
    EXPECT_EQ(c.editor.CountNonBlack(IRECT(2, 0, 98, 58)), 0);
}

TEST(LevelScope, OneEntryShownIsOnePointAtTheLeftAndNoneIsAFlatLine)
{
    {
        ScopeCanvas c;
        // With one entry shown, that entry of 1.0 is a single point at x = 0, y = 0.
        c.scope->SetHistoryLength(1);
        c.scope->TakePlugValue(1.0);
        c.editor.PaintAll();
        // Triangle (0,60) - (0,0) - (100,60): the lower left half.
        EXPECT_TRUE(PixelNear(c.editor.Pixel(10, 50), kFillR, kFillG, kFillB));
        EXPECT_EQ(c.editor.Pixel(90, 10), 0u);
    }
    {
        ScopeCanvas c;
        c.Fill(1.0);
        // With length 0 none of the 1.0 entries are drawn, only the line along the bottom.
        c.scope->SetHistoryLength(0);
        c.editor.PaintAll();
        EXPECT_TRUE(PixelNear(c.editor.Pixel(50, 59), 255, 205, 67));
        EXPECT_EQ(c.editor.CountNonBlack(IRECT(2, 0, 98, 58)), 0);
    }
}

TEST(LevelScope, GridLabelsSitJustBelowTheirLinesAtTheRightEdge)
{
    Editor editor(760, 132);
    TextTrace trace;
    editor.Add(new ICairoOscilloscope(nullptr, &editor.context, IRECT(0, 0, 760, 132), kAccent, kFloor, true));
    editor.PaintAll();
    // Lines at h/6, h/3 and h/2 of a 132-pixel strip: 22, 44, 66; boxes 30 wide, 12 high.
    struct Label
    {
        const char* text;
        IRECT box;
    } labels[] = {
        {"-6dB", IRECT(730, 22, 760, 34)}, {"-12dB", IRECT(730, 44, 760, 56)}, {"-18dB", IRECT(730, 66, 760, 78)}};
    // Exactly one text call is made for each grid line, and none for the curve.
    ASSERT_EQ(trace.calls.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(trace.calls[size_t(i)].text, labels[i].text);
        EXPECT_EQ(trace.calls[size_t(i)].box, labels[i].box);
        EXPECT_EQ(trace.calls[size_t(i)].size, 10.0);
        // The labels are grey at alpha 155.
        EXPECT_EQ(trace.calls[size_t(i)].color, IColor(155, 128, 128, 128));
        EXPECT_EQ(trace.calls[size_t(i)].hAlign, kTextCenter);
        EXPECT_EQ(trace.calls[size_t(i)].vAlign, kTextMiddle);
    }
    // Grey grid lines (1 pixel wide on a whole coordinate: two half-covered rows).
    for (int y : {0, 21, 22, 43, 44, 65, 66})
        EXPECT_GT(Editor::Red(editor.Pixel(300, y)), 40) << y;
    // The rows between the grid lines stay black, since the history is all zero and the curve lies
    // at the bottom.
    for (int y : {10, 30, 55, 100})
        EXPECT_EQ(editor.Pixel(300, y), 0u) << y;
}

TEST(BarMeter, PeakHoldsTheLargestMagnitudeAndIgnoresNonFiniteLevels)
{
    ICairoBarMeterVert meter(nullptr, nullptr, IRECT(0, 0, 4, 64));
    EXPECT_EQ(meter.Peak(), 0.0);
    for (double level : {0.2, -0.7, 0.5, kNaN, kInf, -kInf})
        meter.TakePlugValue(level);
    // -0.7 counts by its magnitude, and the non-finite pushes after it change nothing.
    EXPECT_EQ(meter.Peak(), 0.7);
    // The hit rectangle is all zero even though the meter's rectangle is 4 x 64.
    EXPECT_TRUE(meter.GetHitRECT()->AllZero());
}

TEST(BarMeter, MaskCoversTheTopByThePeaksDbOver36)
{
    // trunc(h x |20 log10 peak| / 36), all of it for 0 or below -36 dB.
    struct Case
    {
        double peak;
        int mask;
    } cases[] = {{1.0, 0},   {0.5, 10},          {2.0, 10}, {Level(-12.0), 21},
                 {0.25, 21}, {Level(-40.0), 64}, {0.0, 64}, {1e-300, 64}};
    // For example, 0.5 is -6.02 dB, and 64 x 6.02 / 36 = 10.7 gives 10; 2.0 has the same magnitude
    // in dB; 0.25 gives 64 x 12.04 / 36 = 21.4, so 21.
    for (const Case& c : cases)
        EXPECT_EQ(ICairoBarMeterVert::MaskHeight(c.peak, 64), c.mask) << c.peak;
}

TEST(BarMeter, ColourBandsMaskRowsAndDecayPerPaint)
{
    Editor editor(30, 90);
    // The bar covers columns 10 to 13 and rows 10 to 73.
    auto* meter = editor.Add(new ICairoBarMeterVert(nullptr, &editor.context, IRECT(10, 10, 14, 74)));
    meter->TakePlugValue(1.0);
    editor.PaintAll();
    // s = 64 / 6 = 10: green the lowest 40 rows, yellow the next 10, red the 14 above.
    struct Row
    {
        int y, r, g, b;
    } bands[] = {{10, 255, 0, 0},   {23, 255, 0, 0}, {24, 255, 255, 0},
                 {33, 255, 255, 0}, {34, 0, 255, 0}, {73, 0, 255, 0}};
    for (const Row& row : bands)
        EXPECT_TRUE(PixelNear(editor.Pixel(11, row.y), row.r, row.g, row.b)) << row.y;
    // Column 14 is just right of the bar.
    EXPECT_EQ(editor.Pixel(14, 40), 0u);
    // Row 74 is just below the bar.
    EXPECT_EQ(editor.Pixel(11, 74), 0u);
    // One paint lowers the peak by 0.05: 1.0 becomes 0.95.
    EXPECT_NEAR(meter->Peak(), 0.95, 1e-15);

    // Peak 0.5: the top 10 rows under the mask (black at 0.7 over red).
    Editor editor2(30, 90);
    auto* meter2 = editor2.Add(new ICairoBarMeterVert(nullptr, &editor2.context, IRECT(10, 10, 14, 74)));
    meter2->TakePlugValue(0.5);
    editor2.PaintAll();
    // Black at alpha 0.7 over red leaves 255 x 0.3 = 76.5, so 77.
    EXPECT_TRUE(PixelNear(editor2.Pixel(11, 10), 77, 0, 0));
    EXPECT_TRUE(PixelNear(editor2.Pixel(11, 19), 77, 0, 0));
    EXPECT_TRUE(PixelNear(editor2.Pixel(11, 20), 255, 0, 0));
    // Again one paint takes 0.05 off the peak.
    EXPECT_NEAR(meter2->Peak(), 0.45, 1e-15);
}

TEST(BarMeter, PeakFallsToZeroAndAZeroPeakMasksTheWholeBar)
{
    Editor editor(20, 80);
    auto* meter = editor.Add(new ICairoBarMeterVert(nullptr, &editor.context, IRECT(0, 0, 4, 64)));
    // 0.03 - 0.05 would be negative, so the peak stops at 0.
    meter->TakePlugValue(0.03);
    editor.PaintAll();
    EXPECT_EQ(meter->Peak(), 0.0);
    editor.PaintAll();
    // With the peak at 0 the mask covers all 64 rows, so every band stays dark.
    for (int y : {0, 30, 63})
        EXPECT_LT(Editor::Red(editor.Pixel(1, y)) + Editor::Green(editor.Pixel(1, y)), 160) << y;
    EXPECT_EQ(meter->Peak(), 0.0);
}

TEST(BarMeter, EveryPushFlagsARedrawEvenWithoutANewPeak)
{
    Editor editor(20, 80);
    auto* meter = editor.Add(new ICairoBarMeterVert(nullptr, &editor.context, IRECT(0, 0, 4, 64)));
    meter->TakePlugValue(1.0);
    for (int i = 0; i < 3; ++i)
        editor.graphics.OnTimerTick();
    EXPECT_FALSE(meter->NeedsPaint());
    // 0.01 is below the held peak, yet the push still flags the meter for painting.
    meter->TakePlugValue(0.01);
    EXPECT_TRUE(meter->NeedsPaint());
    // Painted on two ticks: 0.85 -> 0.80 -> 0.75.
    double before = meter->Peak();
    EXPECT_TRUE(editor.graphics.OnTimerTick());
    EXPECT_TRUE(editor.graphics.OnTimerTick());
    // The third tick finds nothing to paint and returns false.
    EXPECT_FALSE(editor.graphics.OnTimerTick());
    EXPECT_NEAR(meter->Peak(), before - 0.1, 1e-12);
}

TEST(LevelScope, OldestEntryIsDrawnAtTheLeftAndTheNewestAtTheRight)
{
    ScopeCanvas c;
    // All entries are zero first; the 50 pushes of 1.0 then become the newest entries.
    c.Fill(0.0);
    for (int i = 0; i < 50; ++i)
        c.scope->TakePlugValue(1.0);
    c.editor.PaintAll();
    // The newest 50 entries (at the top) fill the right half.
    EXPECT_TRUE(PixelNear(c.editor.Pixel(75, 30), kFillR, kFillG, kFillB));
    // The left half holds the older zeros, which lie at the bottom, so mid height there stays
    // black.
    EXPECT_EQ(c.editor.Pixel(25, 30), 0u);
}
