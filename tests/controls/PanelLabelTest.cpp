/*
 * Tests for the gradient background panel and the text label control. The panel tests check how
 * the top and bottom colours come from the base colour and two flags, and how the painted rows,
 * border and clipping come out. The label tests check the caption, size, colour, box and alignment
 * that a label passes to the text call recorded by TextTrace, and cases with empty, null,
 * oversized, unloadable-font and invalid UTF-8 captions. Each painting test builds an Editor
 * canvas, adds controls, calls PaintAll and then samples pixels or counts the non-black ones.
 */
#include <gtest/gtest.h>

#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoLabel.h"
#include "tests/controls/ControlsTestSupport.h"

namespace
{
// Opaque dark grey base colour; its light colour works out to 60, 60, 60.
const IColor kPanelDark{255, 40, 40, 40};
// Opaque accent colour for the labels, checked back on the traced text call.
const IColor kAccent{255, 255, 205, 67};
} // namespace

TEST(GradientPanel, LightColourIsTheBaseTimesOneAndAHalfUnclamped)
{
    // Each component times 1.5, truncated: 40 -> 60, 200 -> 300, 15 -> 22.
    ICairoGradientBkg plain(nullptr, nullptr, IRECT(0, 0, 10, 10), kPanelDark, false, false);
    // With both flags false, the light colour goes on top and the base colour at the bottom.
    EXPECT_EQ(plain.TopColor(), IColor(255, 60, 60, 60));
    EXPECT_EQ(plain.BottomColor(), kPanelDark);
    // With the first flag set, the base colour goes on top, and its alpha of 7 is kept there
    // unchanged.
    ICairoGradientBkg inverted(nullptr, nullptr, IRECT(0, 0, 10, 10), IColor(7, 200, 15, 1), true, true);
    EXPECT_EQ(inverted.TopColor(), IColor(7, 200, 15, 1));
    // The light colour gets alpha 255 whatever the base alpha is, green 300 stays above 255, and
    // blue 1 x 1.5 truncates to 1.
    EXPECT_EQ(inverted.BottomColor(), IColor(255, 300, 22, 1));
}

TEST(GradientPanel, RowsRunFromTheLightColourAtTheTopToTheBaseAtTheBottom)
{
    Editor editor(120, 120);
    editor.Add(new ICairoGradientBkg(nullptr, &editor.context, IRECT(10, 10, 110, 110), kPanelDark, false, false));
    editor.PaintAll();
    // Pixel centres sample the gradient: row 10 ~ 60, row 60 ~ 49.9, row 109 ~ 40.1.
    EXPECT_TRUE(PixelNear(editor.Pixel(50, 10), 60, 60, 60));
    // The gradient is linear, so the middle row sits halfway between 60 and 40.
    EXPECT_TRUE(PixelNear(editor.Pixel(50, 60), 50, 50, 50));
    EXPECT_TRUE(PixelNear(editor.Pixel(50, 109), 40, 40, 40));
    // Clipped to its rectangle, no border.
    EXPECT_EQ(editor.Pixel(9, 50), 0u);
    // The rectangle ends before row 110, so that row stays black.
    EXPECT_EQ(editor.Pixel(50, 110), 0u);
    EXPECT_TRUE(PixelNear(editor.Pixel(10, 50), 52, 52, 52)); // row 50: 60 - 20 x 40.5 / 100
}

TEST(GradientPanel, InvertedPanelWithBorderHasTheBaseAtTheTopAndAOnePixelBorder)
{
    Editor editor(120, 120);
    editor.Add(new ICairoGradientBkg(nullptr, &editor.context, IRECT(10, 10, 110, 110), kPanelDark, true, true));
    editor.PaintAll();
    // The 2-pixel border is centred on the clip edge: the outer pixel ring is the base colour.
    for (auto [x, y] : {std::pair{50, 10}, {50, 109}, {10, 50}, {109, 50}})
        EXPECT_TRUE(PixelNear(editor.Pixel(x, y), 40, 40, 40)) << x << "," << y;
    // Inside: 40 at the top growing to 60 at the bottom.
    EXPECT_TRUE(PixelNear(editor.Pixel(50, 11), 40, 40, 40));
    EXPECT_TRUE(PixelNear(editor.Pixel(50, 60), 50, 50, 50));
    // Row 108 is the last row inside the border ring and is close to the light colour at the
    // bottom.
    EXPECT_TRUE(PixelNear(editor.Pixel(50, 108), 60, 60, 60));
    // Nothing is drawn outside the rectangle, even with the border.
    EXPECT_EQ(editor.Pixel(9, 50), 0u);
}

TEST(GradientPanel, ComponentsAbove255DrawAtFullIntensity)
{
    Editor editor(40, 40);
    // Light colour {300, 150, 15}: the top row saturates red.
    editor.Add(
        new ICairoGradientBkg(nullptr, &editor.context, IRECT(0, 0, 40, 40), IColor(255, 200, 100, 10), false, false));
    editor.PaintAll();
    // Red 300 is clamped to 255 when drawn. The row 0 centre is 0.5 of 40 rows down: green 150 -
    // 50 x 0.5 / 40 = 149.4, which gives 149.
    EXPECT_TRUE(PixelNear(editor.Pixel(20, 0), 255, 149, 15));
    // The row 39 centre is 39.5 / 40 = 0.9875 of the way down: red 300 - 100 x 0.9875 = 201.25 and
    // green 150 - 50 x 0.9875 = 100.6.
    EXPECT_TRUE(PixelNear(editor.Pixel(20, 39), 201, 101, 10));
}

TEST(Label, DrawsItsCaptionCentredAtAFractionOfTheHeight)
{
    Editor editor(300, 80);
    TextTrace trace;
    editor.Add(new ICairoLabel(nullptr, &editor.context, IRECT(4, 10, 284, 62), kAccent, "Brisko Ovelle Plus",
                               kFontIdTitle, "resources/Futura Heavy.ttf", 0.6));
    editor.PaintAll();
    ASSERT_EQ(trace.calls.size(), 1u);
    const ycairo_text_call& call = trace.calls[0];
    EXPECT_EQ(call.text, "Brisko Ovelle Plus");
    // The height is 62 - 10 = 52, so the size is 31.2.
    EXPECT_DOUBLE_EQ(call.size, 52 * 0.6);
    EXPECT_EQ(call.color, kAccent);
    EXPECT_EQ(call.box, IRECT(4, 10, 284, 62));
    EXPECT_EQ(call.hAlign, kTextCenter);
    EXPECT_EQ(call.vAlign, kTextMiddle);
    // The call carried a font, so the font file named above was found under the resources folder.
    EXPECT_TRUE(call.hadFont);
    // Lit pixels show that glyphs reached the surface, not just the trace.
    EXPECT_GT(editor.CountNonBlack(IRECT(4, 10, 284, 62)), 500);
}

TEST(Label, EmptyOrNullCaptionDrawsNothing)
{
    Editor editor(100, 40);
    TextTrace trace;
    auto* nullText = editor.Add(new ICairoLabel(nullptr, &editor.context, IRECT(0, 0, 100, 20), kAccent, nullptr,
                                                kFontIdLabel, "resources/Exo2-Regular.otf", 0.5));
    editor.Add(new ICairoLabel(nullptr, &editor.context, IRECT(0, 20, 100, 40), kAccent, "", kFontIdLabel,
                               "resources/Exo2-Regular.otf", 0.5));
    // A null caption is stored as an empty string.
    EXPECT_EQ(nullText->Caption(), "");
    editor.PaintAll();
    // Both labels still make a draw call; empty text lights no pixels.
    ASSERT_EQ(trace.calls.size(), 2u);
    EXPECT_EQ(trace.calls[0].text, "");
    EXPECT_EQ(editor.CountNonBlack(IRECT(0, 0, 100, 40)), 0);
}

TEST(Label, TextWiderThanTheRectangleIsCutAtBothSides)
{
    Editor editor(200, 40);
    editor.Add(new ICairoLabel(nullptr, &editor.context, IRECT(80, 0, 120, 40), kAccent,
                               "A caption far wider than its box", kFontIdLabel, "resources/Exo2-Regular.otf", 0.5));
    editor.PaintAll();
    // The centred text overflows the 40-pixel box on both sides but is clipped to it, so pixels
    // appear only inside.
    EXPECT_GT(editor.CountNonBlack(IRECT(80, 0, 120, 40)), 100);
    EXPECT_EQ(editor.CountNonBlack(IRECT(0, 0, 80, 40)), 0);
    EXPECT_EQ(editor.CountNonBlack(IRECT(120, 0, 200, 40)), 0);
}

TEST(Label, AMissingFontDrawsNoTextAndNothingBreaks)
{
    Editor editor(100, 40);
    // The font path now resolves to a folder that does not exist.
    editor.context.SetResourcesFolder("/nonexistent-folder");
    auto* label = editor.Add(new ICairoLabel(nullptr, &editor.context, IRECT(0, 0, 100, 40), kAccent, "Input",
                                             kFontIdLabel, "resources/Exo2-Regular.otf", 0.5));
    // The failure already shows right after Add, before any paint.
    EXPECT_FALSE(label->FontLoaded());
    editor.PaintAll();
    EXPECT_EQ(editor.CountNonBlack(IRECT(0, 0, 100, 40)), 0);
    // The cairo context stays in the success state, so later drawing still works.
    EXPECT_EQ(cairo_status(editor.context.GetCairo()), CAIRO_STATUS_SUCCESS);
}

TEST(Label, InvalidUtf8CaptionDoesNotStopTheEditorDrawing)
{
    Editor editor(100, 60);
    // The byte \xff never occurs in valid UTF-8.
    editor.Add(new ICairoLabel(nullptr, &editor.context, IRECT(0, 0, 100, 30), kAccent, "bad \xff bytes", kFontIdLabel,
                               "resources/Exo2-Regular.otf", 0.5));
    editor.Add(new ICairoGradientBkg(nullptr, &editor.context, IRECT(0, 30, 100, 60), kPanelDark, false, false));
    editor.PaintAll();
    EXPECT_EQ(cairo_status(editor.context.GetCairo()), CAIRO_STATUS_SUCCESS);
    // The label still lights some pixels despite the bad byte.
    EXPECT_GT(editor.CountNonBlack(IRECT(0, 0, 100, 30)), 20);
    // The panel added after the label paints its top row in its light colour 60, so drawing went
    // on after the bad caption.
    EXPECT_TRUE(PixelNear(editor.Pixel(50, 30), 60, 60, 60));
}
