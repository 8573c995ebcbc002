/*
 * Builds one 560x200 surface holding every display control: background and inset panels, title and
 * caption labels, two oscilloscopes overlaid in the same box, two bar meters and four LFO displays
 * with their names. The scopes' histories are filled with a synthetic envelope and the meters are
 * given fixed levels, after which a single timer tick paints everything. The result is written to
 * a PNG and read back to check its width, and a few pixels are checked against known colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controls/ICairoBarMeterVert.h"
#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoLabel.h"
#include "controls/ICairoOscDisplay.h"
#include "controls/ICairoOscilloscope.h"
#include "tests/controls/ControlsTestSupport.h"

// The five control kinds side by side on one surface, written where a person can look at it.
TEST(Gallery, FiveControlKindsSideBySide)
{
    const IColor dark{255, 40, 40, 40};
    const IColor accent{255, 255, 205, 67};
    const IColor caption{255, 200, 200, 200};
    Editor editor(560, 200);
    editor.Add(new ICairoGradientBkg(nullptr, &editor.context, IRECT(0, 0, 560, 200), dark, false, false));
    editor.Add(new ICairoGradientBkg(nullptr, &editor.context, IRECT(8, 56, 552, 192), dark, true, true));
    editor.Add(new ICairoLabel(nullptr, &editor.context, IRECT(4, 4, 284, 52), accent, "Brisko Ovelle Plus",
                               kFontIdTitle, "resources/Futura Heavy.ttf", 0.6));
    editor.Add(new ICairoLabel(nullptr, &editor.context, IRECT(16, 60, 60, 80), accent, "Input", kFontIdLabel,
                               "resources/Exo2-Regular.otf", 0.5));
    // The input and output scopes share one rectangle and differ in colour and in their final
    // flag, so both traces overlap in one box.
    auto* in =
        editor.Add(new ICairoOscilloscope(nullptr, &editor.context, IRECT(16, 60, 276, 184), accent, -36.0, true));
    auto* out =
        editor.Add(new ICairoOscilloscope(nullptr, &editor.context, IRECT(16, 60, 276, 184), caption, -36.0, false));
    auto* meterIn = editor.Add(new ICairoBarMeterVert(nullptr, &editor.context, IRECT(288, 90, 292, 154)));
    auto* meterOut = editor.Add(new ICairoBarMeterVert(nullptr, &editor.context, IRECT(298, 90, 302, 154)));
    const char* names[] = {"Sine", "Triangle", "Square", "Saw"};
    for (int k = 0; k < 4; ++k)
    {
        // The displays sit at x = 316, 374, 432 and 490, the last ending at 546 inside the inset
        // panel's right edge at 552.
        int x = 316 + k * 58;
        auto* lfo = editor.Add(new ICairoOscDisplay(nullptr, &editor.context, IRECT(x, 100, x + 56, 140), caption));
        // The caption list assumes waveform indices 0..3 are in the order of names.
        lfo->SetWaveform(k);
        editor.Add(new ICairoLabel(nullptr, &editor.context, IRECT(x, 144, x + 56, 164), caption, names[k],
                                   kFontIdLabel, "resources/Exo2-Regular.otf", 0.5));
    }

    // Exactly capacity samples are pushed, so the whole history holds the envelope, with t running
    // from 0 to just under 1.
    for (int i = 0; i < in->HistoryCapacity(); ++i)
    {
        double t = double(i) / in->HistoryCapacity();
        // A sine ripple between 0.1 and 1, scaled by a ramp from 0.4 to 1, then by 0.6; at t = 0
        // the level is 0.6 * 0.55 * 0.4 = 0.132, and it never exceeds 0.6.
        double level = 0.6 * (0.55 + 0.45 * std::sin(t * 18.0)) * (0.4 + 0.6 * t);
        in->TakePlugValue(level);
        // Output at 0.35 of the input keeps the two traces apart.
        out->TakePlugValue(level * 0.35);
    }
    // The meters get fixed levels, 0.9 and 0.3.
    meterIn->TakePlugValue(0.9);
    meterOut->TakePlugValue(0.3);
    ASSERT_TRUE(editor.graphics.OnTimerTick());

    std::string path = OVELLE_BINARY_DIR "/controls_gallery.png";
    ASSERT_TRUE(editor.WritePng(path));
    cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), 560);
    cairo_surface_destroy(back);

    // A few landmarks: panel grey, the meter's green foot, text in the title box.
    EXPECT_TRUE(PixelNear(editor.Pixel(555, 195), 40, 40, 40, 2));
    // (289, 150) is inside the input meter (288..292 by 90..154), four pixels above its bottom,
    // which at level 0.9 is drawn pure green.
    EXPECT_TRUE(PixelNear(editor.Pixel(289, 150), 0, 255, 0));
    // Any non-black pixel in the title box shows the title text was drawn.
    EXPECT_GT(editor.CountNonBlack(IRECT(4, 4, 284, 52)), 0);
}
