// The input controls side by side in the states a user meets them in, written where a person
// can look at them: build/controls_gallery_inputs.png.
#include <gtest/gtest.h>

#include <string>

#include "controls/ICairoDropdown.h"
#include "controls/ICairoFlatKnob.h"
#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoLabel.h"
#include "controls/ICairoPanKnob.h"
#include "controls/ICairoPresetMenu.h"
#include "controls/ICairoSwitch.h"
#include "platform/iplug/IPlugBase.h"
#include "tests/controls/ControlsTestSupport.h"

namespace
{

// The first component is alpha; the landmark checks below compare pixels against the last three
// components of kAccent.
const IColor kPanel{255, 40, 40, 40};
const IColor kAccent{255, 255, 205, 67};
const IColor kCaption{255, 200, 200, 200};

// Each enumerator is a parameter index, and the order matters: the control loops bind by kAtMin +
// k, kPanL100 + k and kWave + k, and kGalleryParams is the count passed to IPlugBase.
enum GalleryParam
{
    kAtMin,
    kAtDefault,
    kAtMax,
    kGreyed,
    kPanL100,
    kPanC,
    kPanR50,
    kSwitchOff,
    kSwitchOn,
    kWave,
    kSync,
    kBits,
    kGalleryParams
};

struct GalleryPlug : IPlugBase
{
    // The given name becomes preset 0, which the preset menus show.
    explicit GalleryPlug(const char* presetName)
        : IPlugBase(kGalleryParams, "1-1 2-2", 2, "Gallery", "Gallery", "Maker", 0x010203, 1, 2, 0, false, false, false)
    {
        // The default equals the low limit, so the "0" knob shows the minimum, read back as "3ms";
        // Output Level's default of 6 equals its high limit for the "1" knob.
        GetParam(kAtMin)->DefineDouble("Left Time", "ms", "", 3.0, 3.0, 5000.0, 1.0, 1.0);
        GetParam(kAtMin)->SetCurve(2.0);
        GetParam(kAtDefault)->DefineDouble("Dry/Wet", "%", "", 50.0, 0.0, 100.0, 1.0, 1.0);
        GetParam(kAtMax)->DefineDouble("Output Level", "dB", "", 6.0, -30.0, 6.0, 0.1, 2.0);
        GetParam(kGreyed)->DefineDouble("LFO1 Frequency", "Hz", "", 1.0, 0.1, 10.0, 0.01, 2.0);
        GetParam(kPanL100)->DefineDouble("Left delay pan", "%", "", -100.0, -100.0, 100.0, 1.0, 1.0);
        GetParam(kPanC)->DefineDouble("Right delay pan", "%", "", 0.0, -100.0, 100.0, 1.0, 1.0);
        GetParam(kPanR50)->DefineDouble("Right feedback pan", "%", "", 50.0, -100.0, 100.0, 1.0, 1.0);
        GetParam(kSwitchOff)->DefineBool("Link Time", false, "", "");
        GetParam(kSwitchOn)->DefineBool("A/D Converter emulation", true, "", "");
        // Default value 3 of 4.
        GetParam(kWave)->DefineEnum("LFO 1 waveform", 3, 4, "", "");
        // Values are given texts out of order: 3 is "Saw" and 2 is "Square", so the default 3
        // reads "Saw".
        for (auto [v, t] : {std::pair{0, "Sine"}, {1, "Triangle"}, {3, "Saw"}, {2, "Square"}})
            GetParam(kWave)->AddValueText(v, t);
        // Default 9 of 10 picks the last text, "- 16 -"; Bit Depth's default 3 likewise reads "8".
        GetParam(kSync)->DefineEnum("Left Sync", 9, 10, "", "");
        const char* sync[] = {"- -", "- 1 -", "- 2 -", "- 3 -", "- 4 -", "- 5 -", "- 6 -", "- 8 -", "- 12 -", "- 16 -"};
        for (int k = 0; k < 10; ++k)
            GetParam(kSync)->AddValueText(k, sync[k]);
        GetParam(kBits)->DefineEnum("Bit Depth", 3, 4, "", "");
        const char* bits[] = {"24", "16", "12", "8"};
        for (int k = 0; k < 4; ++k)
            GetParam(kBits)->AddValueText(k, bits[k]);
        SetPresetName(0, presetName);
    }
};

} // namespace

TEST(Gallery, InputControlsInTheirStates)
{
    GalleryPlug plug("Default");
    // Only the narrow second preset menu is bound to this plug-in.
    GalleryPlug other("FX Single Jump Multi Laughter"); // the second selector's plug-in
    Editor editor(600, 230, &plug);
    // Adds a label bound to plug in the caption colour and label font.
    auto caption = [&](IRECT r, const char* text)
    {
        editor.Add(new ICairoLabel(&plug, &editor.context, r, kCaption, text, kFontIdLabel,
                                   "resources/Exo2-Regular.otf", 0.5));
    };
    editor.Add(new ICairoGradientBkg(&plug, &editor.context, IRECT(0, 0, 600, 230), kPanel, false, false));

    const char* knobCaptions[] = {"0", "default", "1", "greyed"};
    ICairoFlatKnob* flat[4];
    for (int k = 0; k < 4; ++k)
    {
        // Knobs sit at x = 16, 96, 176 and 256; the landmarks use the third (full) and the fourth
        // (greyed).
        const int x = 16 + 80 * k;
        caption(IRECT(x, 10, x + 64, 30), knobCaptions[k]);
        flat[k] = editor.Add(
            new ICairoFlatKnob(&plug, kAtMin + k, &editor.context, IRECT(x, 30, x + 64, 94), kAccent, kValueInside, 0));
    }
    const char* panCaptions[] = {"L100", "C", "R50"};
    ICairoPanKnob* pan[3];
    for (int k = 0; k < 3; ++k)
    {
        // The pan knobs sit at x = 352, 432 and 512, the last ending at 576 inside the 600-pixel
        // view.
        const int x = 352 + 80 * k;
        caption(IRECT(x, 10, x + 64, 30), panCaptions[k]);
        pan[k] = editor.Add(new ICairoPanKnob(&plug, kPanL100 + k, &editor.context, IRECT(x, 30, x + 64, 94), kAccent,
                                              kValueInside, 0));
    }

    caption(IRECT(8, 110, 48, 130), "off");
    editor.Add(new ICairoSwitch(&plug, kSwitchOff, &editor.context, IRECT(20, 134, 36, 162), kAccent));
    caption(IRECT(48, 110, 88, 130), "on");
    // The switch spans 60..76 by 134..162, so its centre (68, 148) is the disc landmark below.
    auto* on = editor.Add(new ICairoSwitch(&plug, kSwitchOn, &editor.context, IRECT(60, 134, 76, 162), kAccent));

    const char* ddCaptions[] = {"LFO 1 waveform", "Left Sync", "Bit Depth"};
    ICairoDropdown* dd[3];
    for (int k = 0; k < 3; ++k)
    {
        // The selectors sit at x = 104, 180 and 256, each caption widened by 10 pixels to the
        // left.
        const int x = 104 + 76 * k;
        caption(IRECT(x - 10, 110, x + 66, 130), ddCaptions[k]);
        dd[k] = editor.Add(new ICairoDropdown(&plug, &editor.context, IRECT(x, 138, x + 56, 158), kWave + k, kAccent));
    }

    caption(IRECT(340, 110, 540, 130), "Preset:");
    auto* menu = editor.Add(new ICairoPresetMenu(&plug, &editor.context, IRECT(340, 138, 540, 158), kAccent));
    // This menu is 130 pixels wide against the first one's 200, so the long preset name runs up to
    // its right edge.
    auto* tight = editor.Add(new ICairoPresetMenu(&other, &editor.context, IRECT(340, 186, 470, 206), kAccent));

    // Pushing each parameter's normalized default lets every control show the state its parameter
    // was defined in.
    for (int i = 0; i < kGalleryParams; ++i)
        editor.graphics.PushValueToControls(i, true, plug.GetParam(i)->NormalizedValue());
    // Greyed after the push, so the greyed knob still shows its value.
    flat[3]->SetGrayed(true);
    // One tick is enough because newly added controls start flagged for painting.
    ASSERT_TRUE(editor.graphics.OnTimerTick());

    // Reading the file back checks that a valid PNG of the view's width was written.
    const std::string path = OVELLE_BINARY_DIR "/controls_gallery_inputs.png";
    ASSERT_TRUE(editor.WritePng(path));
    cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), 600);
    cairo_surface_destroy(back);

    // What each control showed.
    const char* flatTexts[] = {"3ms", "50%", "6.0dB", "1.00Hz"};
    // Each knob's text follows its parameter's format, for example 6 dB with step 0.1 gives
    // "6.0dB".
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(flat[k]->ValueText(), flatTexts[k]);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(pan[k]->ValueText(), panCaptions[k]);
    const char* ddTexts[] = {"Saw", "- 16 -", "8"};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(dd[k]->ValueText(), ddTexts[k]);
    EXPECT_EQ(menu->PresetName(), "Default");
    EXPECT_EQ(tight->PresetName(), "FX Single Jump Multi Laughter");
    EXPECT_EQ(on->GetValue(), 1.0);

    // Landmarks: the full knob's arc to its right, the greyed knob's arc at 0.6 over the panel
    // at the same place, the "on" switch's disc, the long name reaching the selector's right
    // edge (accent text is far redder than the panel).
    EXPECT_TRUE(PixelNear(editor.Pixel(176 + 57, 62), 255, 205, 67, 2));
    // (335, 62) lies between the last flat knob (ending at 320) and the first pan knob (starting
    // at 352), so it is bare panel on the knob row.
    const uint32_t panel = editor.Pixel(335, 62);
    // Blends an accent channel at 0.6 over the panel and rounds; if the panel's red reads 40, red
    // gives 0.6 * 255 + 0.4 * 40 + 0.5 = 169.5, stored as 169.
    auto over = [&](int accent, int bg) { return int(0.6 * accent + 0.4 * bg + 0.5); };
    EXPECT_TRUE(PixelNear(editor.Pixel(256 + 6, 62), over(255, Editor::Red(panel)), over(205, Editor::Green(panel)),
                          over(67, Editor::Blue(panel)), 3));
    EXPECT_TRUE(PixelNear(editor.Pixel(68, 148), 255, 205, 67, 2));
    // Scans the last ten columns before the narrow menu's right edge at 470; panel red is near 40,
    // so any pixel above 150 comes from the accent text.
    int reddish = 0;
    for (int y = 190; y < 202; ++y)
        for (int x = 460; x < 469; ++x)
            reddish += Editor::Red(editor.Pixel(x, y)) > 150;
    EXPECT_GT(reddish, 0);
}
