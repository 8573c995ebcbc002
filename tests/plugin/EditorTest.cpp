// The editor every instance builds: its controls in the layout's order with their values, its
// pointers, hit testing and redraw.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/ICairoDropdown.h"
#include "controls/ICairoFlatKnob.h"
#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoLabel.h"
#include "controls/ICairoPanKnob.h"
#include "controls/ICairoSwitch.h"
#include "plugin/EditorLayout.h"
#include "tests/controls/ViewTestSupport.h"
#include "tests/plugin/RenderRig.h"

namespace
{
// The whole 760 x 600 editor, the area that PaintAll repaints in the tests below.
const IRECT kFullEditor(0, 0, 760, 600);
// Same rectangle as the title label in layout row 1. The redraw test reads its pixels before and
// after a tick.
const IRECT kTitle(4, 544, 284, 596);

// Reads r row by row, top to bottom and left to right, with R and B exclusive. Two reads of the
// same rectangle therefore compare element for element; kTitle gives 280 x 52 = 14560 values.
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
    // The loop ends at the first tick that returns false or after ten ticks. The bound keeps a
    // control that flags itself on every tick from hanging the test.
    for (int i = 0; i < 10 && gui.OnTimerTick(); ++i)
    {
    }
}
} // namespace

namespace
{
// The class expected at each layout index. CheckControl picks its checks from it, and the first
// test uses it to tell bound kinds from the others.
enum Kind
{
    Panel,
    Label,
    // A label that names a parameter. Its text must equal that parameter's name, yet the control
    // itself stays unbound.
    Caption,
    Scope,
    FlatKnob,
    PanKnob,
    Switch,
    Dropdown,
    OscDisplay,
    BarMeter,
    PresetMenu
};
// Which of the plug-in's display pointers must point at a row's control; None for rows that no
// pointer names.
enum Pointer
{
    None,
    InputScopePtr,
    OutputScopePtr,
    InputMeterPtr,
    OutputMeterPtr,
    Lfo1DisplayPtr,
    Lfo2DisplayPtr,
    PresetMenuPtr
};

// Alpha comes first, as the knob check shows by rebuilding colours with 255 in that place.
const IColor kDark{255, 40, 40, 40};
const IColor kAccent{255, 255, 205, 67};
// Captions and the output scope use this dimmer colour. Its red of 200 fails the redraw test's red
// threshold of over 200, which only the accent passes.
const IColor kCaption{255, 200, 200, 200};
// The faces the kit opens for the title's and the labels' font ids and paths.
const std::string kTitleFace = ycairo_text::FontFileForId(kFontIdTitle, "resources/Futura Heavy.ttf");
// This must differ from kTitleFace, which the label test checks at its end, so the title's face
// check cannot pass on the label face.
const std::string kLabelFace = ycairo_text::FontFileForId(kFontIdLabel, "resources/Exo2-Regular.otf");

// One expected control. The defaulted trailing members let a row stop after the fields its kind
// uses.
struct Row
{
    Kind kind;
    IRECT rect;
    int param;        // bound (knobs, switches, drop-downs) or named (captions); -1 for none
    const char* text; // labels and captions, trailing blanks included
    // For panels, the colour expected at the bottom end, or at the top when invert is set. For
    // every other kind, the control's own colour.
    IColor color;
    // Set on every Label and Caption row, since the label test dereferences it for each of them.
    const std::string* face = nullptr;
    // Text size as a share of the rect's height: a 20-pixel caption at 0.5 draws at 10, and the
    // 52-pixel title at 0.6 draws at 31.2.
    double sizeFactor = 0.0;
    // invert and border are read for panels only, grid for scopes only.
    bool invert = false, border = false, grid = false;
    Pointer pointer = None;
};

// The editor's layout table, row by row.
const Row kLayout[] = {
    {Panel, {0, 0, 760, 600}, -1, nullptr, kDark, nullptr, 0, false, false},                                       // 0
    {Label, {4, 544, 284, 596}, -1, "Brisko Ovelle Plus", kAccent, &kTitleFace, 0.6},                              // 1
    {Label, {284, 576, 352, 592}, -1, "Made in Italy", kAccent, &kLabelFace, 0.6},                                 // 2
    {Label, {284, 560, 316, 576}, -1, "1.2.3", kAccent, &kLabelFace, 0.6},                                         // 3
    {Panel, {0, 0, 760, 132}, -1, nullptr, kDark, nullptr, 0, true, false},                                        // 4
    {Label, {0, 0, 44, 20}, -1, "Input", kAccent, &kLabelFace, 0.5},                                               // 5
    {Scope, {0, 0, 760, 132}, -1, nullptr, kAccent, nullptr, 0, false, false, true, InputScopePtr},                // 6
    {Label, {44, 0, 92, 20}, -1, "Output", kCaption, &kLabelFace, 0.5},                                            // 7
    {Scope, {0, 0, 760, 132}, -1, nullptr, kCaption, nullptr, 0, false, false, false, OutputScopePtr},             // 8
    {Panel, {8, 136, 380, 340}, -1, nullptr, kDark, nullptr, 0, true, true},                                       // 9
    {Caption, {12, 140, 76, 160}, kLeftTime, "Left Time", kCaption, &kLabelFace, 0.5},                             // 10
    {FlatKnob, {12, 160, 76, 224}, kLeftTime, nullptr, kAccent},                                                   // 11
    {Caption, {12, 316, 72, 336}, kRightTime, "Right Time", kCaption, &kLabelFace, 0.5},                           // 12
    {FlatKnob, {12, 252, 76, 316}, kRightTime, nullptr, kAccent},                                                  // 13
    {Caption, {52, 228, 104, 248}, kLinkTime, "Link Time", kCaption, &kLabelFace, 0.5},                            // 14
    {Switch, {36, 224, 52, 252}, kLinkTime, nullptr, kAccent},                                                     // 15
    {Caption, {80, 160, 128, 180}, kLeftSync, "Left Sync", kCaption, &kLabelFace, 0.5},                            // 16
    {Dropdown, {80, 180, 128, 200}, kLeftSync, nullptr, kAccent},                                                  // 17
    {Caption, {80, 296, 128, 316}, kRightSync, "Right Sync", kCaption, &kLabelFace, 0.5},                          // 18
    {Dropdown, {80, 276, 128, 296}, kRightSync, nullptr, kAccent},                                                 // 19
    {Caption, {132, 140, 204, 160}, kLeftFeedback, "Left Feedback", kCaption, &kLabelFace, 0.5},                   // 20
    {FlatKnob, {136, 252, 200, 316}, kRightFeedback, nullptr, kAccent},                                            // 21
    {Caption, {128, 316, 204, 336}, kRightFeedback, "Right Feedback", kCaption, &kLabelFace, 0.5},                 // 22
    {FlatKnob, {136, 160, 200, 224}, kLeftFeedback, nullptr, kAccent},                                             // 23
    {Caption, {176, 228, 244, 248}, kLinkFeedback, "Link Feedback", kCaption, &kLabelFace, 0.5},                   // 24
    {Switch, {160, 224, 176, 252}, kLinkFeedback, nullptr, kAccent},                                               // 25
    {Caption, {208, 140, 296, 160}, kLeftFeedbackPan, "Left feedback pan", kCaption, &kLabelFace, 0.5},            // 26
    {PanKnob, {220, 252, 284, 316}, kRightFeedbackPan, nullptr, kAccent},                                          // 27
    {Caption, {204, 316, 300, 336}, kRightFeedbackPan, "Right feedback pan", kCaption, &kLabelFace, 0.5},          // 28
    {PanKnob, {220, 160, 284, 224}, kLeftFeedbackPan, nullptr, kAccent},                                           // 29
    {Caption, {296, 140, 376, 160}, kLeftDelayPan, "Left delay pan", kCaption, &kLabelFace, 0.5},                  // 30
    {PanKnob, {304, 252, 368, 316}, kRightDelayPan, nullptr, kAccent},                                             // 31
    {Caption, {300, 316, 372, 336}, kRightDelayPan, "Right delay pan", kCaption, &kLabelFace, 0.5},                // 32
    {PanKnob, {304, 160, 368, 224}, kLeftDelayPan, nullptr, kAccent},                                              // 33
    {OscDisplay, {500, 156, 556, 196}, -1, nullptr, kCaption, nullptr, 0, false, false, false, Lfo1DisplayPtr},    // 34
    {OscDisplay, {680, 156, 736, 196}, -1, nullptr, kCaption, nullptr, 0, false, false, false, Lfo2DisplayPtr},    // 35
    {Caption, {420, 156, 492, 176}, kLfo1Waveform, "LFO 1 waveform", kCaption, &kLabelFace, 0.5},                  // 36
    {Dropdown, {428, 176, 484, 196}, kLfo1Waveform, nullptr, kAccent},                                             // 37
    {Caption, {600, 156, 672, 176}, kLfo2Waveform, "LFO 2 waveform", kCaption, &kLabelFace, 0.5},                  // 38
    {Dropdown, {608, 176, 664, 196}, kLfo2Waveform, nullptr, kAccent},                                             // 39
    {Caption, {420, 208, 492, 228}, kLfo1Frequency, "LFO1 Frequency", kCaption, &kLabelFace, 0.5},                 // 40
    {FlatKnob, {424, 228, 488, 292}, kLfo1Frequency, nullptr, kAccent},                                            // 41
    {Caption, {600, 208, 672, 228}, kLfo2Frequency, "LFO2 Frequency", kCaption, &kLabelFace, 0.5},                 // 42
    {FlatKnob, {604, 228, 668, 292}, kLfo2Frequency, nullptr, kAccent},                                            // 43
    {Caption, {500, 228, 560, 248}, kLfo1Sync, "LFO1 Sync", kCaption, &kLabelFace, 0.5},                           // 44
    {Dropdown, {504, 248, 556, 268}, kLfo1Sync, nullptr, kAccent},                                                 // 45
    {Caption, {680, 228, 740, 248}, kLfo2Sync, "LFO2 Sync", kCaption, &kLabelFace, 0.5},                           // 46
    {Dropdown, {684, 248, 736, 268}, kLfo2Sync, nullptr, kAccent},                                                 // 47
    {Caption, {408, 324, 500, 344}, kLeftTimeLfo1Mod, "Left Time LFO1 Mod. ", kCaption, &kLabelFace, 0.5},         // 48
    {FlatKnob, {504, 304, 564, 364}, kLeftTimeLfo1Mod, nullptr, kAccent},                                          // 49
    {Caption, {400, 388, 500, 408}, kRightTimeLfo1Mod, "Right Time LFO1 Mod. ", kCaption, &kLabelFace, 0.5},       // 50
    {FlatKnob, {504, 368, 564, 428}, kRightTimeLfo1Mod, nullptr, kAccent},                                         // 51
    {Caption, {404, 452, 500, 472}, kLeftFeedbackLfo1Mod, "Left Fbk. LFO1 Mod. ", kCaption, &kLabelFace, 0.5},     // 52
    {FlatKnob, {504, 432, 564, 492}, kLeftFeedbackLfo1Mod, nullptr, kAccent},                                      // 53
    {Caption, {404, 516, 500, 536}, kRightFeedbackLfo1Mod, "Right Fbk. LFO1 Mod. ", kCaption, &kLabelFace, 0.5},   // 54
    {FlatKnob, {504, 496, 564, 556}, kRightFeedbackLfo1Mod, nullptr, kAccent},                                     // 55
    {Caption, {584, 324, 680, 344}, kLeftTimeLfo2Mod, "Left Time LFO2 Mod. ", kCaption, &kLabelFace, 0.5},         // 56
    {FlatKnob, {684, 304, 744, 364}, kLeftTimeLfo2Mod, nullptr, kAccent},                                          // 57
    {Caption, {580, 388, 680, 408}, kRightTimeLfo2Mod, "Right Time LFO2 Mod. ", kCaption, &kLabelFace, 0.5},       // 58
    {FlatKnob, {684, 368, 744, 428}, kRightTimeLfo2Mod, nullptr, kAccent},                                         // 59
    {Caption, {584, 452, 680, 472}, kLeftFeedbackLfo2Mod, "Left Fbk. LFO2 Mod. ", kCaption, &kLabelFace, 0.5},     // 60
    {FlatKnob, {684, 432, 744, 492}, kLeftFeedbackLfo2Mod, nullptr, kAccent},                                      // 61
    {Caption, {580, 516, 680, 536}, kRightFeedbackLfo2Mod, "Right Fbk. LFO2 Mod. ", kCaption, &kLabelFace, 0.5},   // 62
    {FlatKnob, {684, 496, 744, 556}, kRightFeedbackLfo2Mod, nullptr, kAccent},                                     // 63
    {Panel, {124, 368, 380, 548}, -1, nullptr, kDark, nullptr, 0, true, true},                                     // 64
    {Caption, {12, 368, 76, 388}, kInputLevel, "Input Level", kCaption, &kLabelFace, 0.5},                         // 65
    {FlatKnob, {12, 388, 76, 452}, kInputLevel, nullptr, kAccent},                                                 // 66
    {Caption, {12, 456, 76, 476}, kOutputLevel, "Output Level", kCaption, &kLabelFace, 0.5},                       // 67
    {FlatKnob, {12, 476, 76, 540}, kOutputLevel, nullptr, kAccent},                                                // 68
    {BarMeter, {84, 388, 88, 452}, -1, nullptr, {}, nullptr, 0, false, false, false, InputMeterPtr},               // 69
    {BarMeter, {84, 476, 88, 540}, -1, nullptr, {}, nullptr, 0, false, false, false, OutputMeterPtr},              // 70
    {Caption, {136, 368, 200, 388}, kOutHiPass, "Out Hi Pass", kCaption, &kLabelFace, 0.5},                        // 71
    {FlatKnob, {136, 388, 200, 452}, kOutHiPass, nullptr, kAccent},                                                // 72
    {Caption, {220, 368, 284, 388}, kOutLoPass, "Out Lo Pass", kCaption, &kLabelFace, 0.5},                        // 73
    {FlatKnob, {220, 388, 284, 452}, kOutLoPass, nullptr, kAccent},                                                // 74
    {Caption, {304, 368, 368, 388}, kFeedbackDistortion, "Fbk. Dist.", kCaption, &kLabelFace, 0.5},                // 75
    {FlatKnob, {304, 388, 368, 452}, kFeedbackDistortion, nullptr, kAccent},                                       // 76
    {Caption, {244, 496, 360, 516}, kAdConverterEmulation, "A/D Converter emulation", kCaption, &kLabelFace, 0.5}, // 77
    {Switch, {224, 492, 240, 520}, kAdConverterEmulation, nullptr, kAccent},                                       // 78
    {Caption, {276, 520, 328, 540}, kBitDepth, "Bit Depth", kCaption, &kLabelFace, 0.5},                           // 79
    {Dropdown, {224, 520, 276, 540}, kBitDepth, nullptr, kAccent},                                                 // 80
    {Caption, {244, 468, 316, 488}, kDynamicMode, "Dynamic mode", kCaption, &kLabelFace, 0.5},                     // 81
    {Switch, {224, 464, 240, 492}, kDynamicMode, nullptr, kAccent},                                                // 82
    {Caption, {136, 460, 200, 480}, kDryWet, "Dry/Wet", kCaption, &kLabelFace, 0.5},                               // 83
    {FlatKnob, {136, 480, 200, 544}, kDryWet, nullptr, kAccent},                                                   // 84
    {Label, {408, 568, 456, 588}, -1, "Preset:", kAccent, &kLabelFace, 0.5},                                       // 85
    {PresetMenu, {456, 568, 680, 588}, -1, nullptr, kAccent, nullptr, 0, false, false, false, PresetMenuPtr},      // 86
};
// Ties the table to the 87 controls the first test requires, so a row added in the table alone
// fails to compile.
static_assert(std::size(kLayout) == 87);

// The plug-in's pointer that names a row, as a control.
const IControl* PointerOf(const BriskoOvellePlusTestPeer::Pointers& p, Pointer which)
{
    // Maps a Pointer to the matching field of the peer's snapshot. None gives nullptr, but the
    // first test never compares it because it skips None rows.
    switch (which)
    {
    case InputScopePtr: return p.inputScope;
    case OutputScopePtr: return p.outputScope;
    case InputMeterPtr: return p.inputMeter;
    case OutputMeterPtr: return p.outputMeter;
    case Lfo1DisplayPtr: return p.lfo1;
    case Lfo2DisplayPtr: return p.lfo2;
    case PresetMenuPtr: return p.presetMenu;
    case None: break;
    }
    return nullptr;
}

// The class, colour and class-specific values of one control against its row.
void CheckControl(const IControl* c, const Row& row)
{
    // ASSERT_NE in this void function returns from it only. A wrong class stops this row's checks,
    // and the calling loop goes on to the next row.
    switch (row.kind)
    {
    case Panel:
    {
        auto* panel = dynamic_cast<const ICairoGradientBkg*>(c);
        ASSERT_NE(panel, nullptr);
        // The table gives the dark end's colour, which is expected at the bottom, or at the top
        // when the panel is inverted.
        EXPECT_EQ(row.invert ? panel->TopColor() : panel->BottomColor(), row.color);
        EXPECT_EQ(panel->Inverted(), row.invert);
        EXPECT_EQ(panel->DrawsBorder(), row.border);
        break;
    }
    case Label:
    case Caption:
    {
        auto* label = dynamic_cast<const ICairoLabel*>(c);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->Caption(), row.text);
        EXPECT_EQ(label->Color(), row.color);
        // Compared exactly, so the factor must be stored as given.
        EXPECT_EQ(label->SizeFactor(), row.sizeFactor);
        EXPECT_TRUE(label->FontLoaded());
        if (row.kind == Caption)
        {
            // A caption's text must equal its parameter's name character for character. Captions
            // with trailing blanks therefore need names with the same blanks.
            EXPECT_STREQ(label->Caption().c_str(), c->GetPlug()->GetParam(row.param)->ParamName());
        }
        break;
    }
    case Scope:
    {
        auto* scope = dynamic_cast<const ICairoOscilloscope*>(c);
        ASSERT_NE(scope, nullptr);
        EXPECT_EQ(scope->Color(), row.color);
        // Every scope is expected to share a -36 dB floor, whatever its row.
        EXPECT_EQ(scope->FloorDb(), -36.0);
        EXPECT_EQ(scope->ShowsGrid(), row.grid);
        break;
    }
    case FlatKnob:
    case PanKnob:
    {
        // Both knob classes expose ValueBox and Color, read through separate casts so the checks
        // below run once for either.
        const IRECT* box = nullptr;
        IColor color;
        if (row.kind == FlatKnob)
        {
            auto* knob = dynamic_cast<const ICairoFlatKnob*>(c);
            ASSERT_NE(knob, nullptr);
            box = &knob->ValueBox();
            color = knob->Color();
        }
        else
        {
            auto* knob = dynamic_cast<const ICairoPanKnob*>(c);
            ASSERT_NE(knob, nullptr);
            box = &knob->ValueBox();
            color = knob->Color();
        }
        // Alpha is forced to 255, so only the knob's red, green and blue are compared with the
        // row.
        EXPECT_EQ(IColor(255, color.R, color.G, color.B), row.color);
        // The value inside, unshifted: 64-pixel knobs put it at (16, 25) to (48, 40), the
        // 60-pixel ones at (15, 23) to (45, 38).
        const IRECT& r = row.rect;
        // For example, the Left Time knob at (12, 160)-(76, 224) is 64 wide, so its box is (28,
        // 185)-(60, 200). The 60-wide knob at (504, 304)-(564, 364) gets (519, 327)-(549, 342).
        // Any width other than 64 takes the 60-pixel offsets.
        const IRECT inside =
            r.W() == 64 ? IRECT(r.L + 16, r.T + 25, r.L + 48, r.T + 40) : IRECT(r.L + 15, r.T + 23, r.L + 45, r.T + 38);
        EXPECT_EQ(*box, inside);
        break;
    }
    case Switch:
    {
        auto* sw = dynamic_cast<const ICairoSwitch*>(c);
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->Color(), row.color);
        break;
    }
    case Dropdown:
    {
        auto* dropdown = dynamic_cast<const ICairoDropdown*>(c);
        ASSERT_NE(dropdown, nullptr);
        EXPECT_EQ(dropdown->Color(), row.color);
        break;
    }
    case OscDisplay:
    {
        auto* display = dynamic_cast<const ICairoOscDisplay*>(c);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->Color(), row.color);
        break;
    }
    // Bar meters carry no colour in the table, so only their class is checked.
    case BarMeter: ASSERT_NE(dynamic_cast<const ICairoBarMeterVert*>(c), nullptr); break;
    case PresetMenu:
    {
        auto* menu = dynamic_cast<const ICairoPresetMenu*>(c);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->Color(), row.color);
        break;
    }
    }
}
} // namespace

// Control i of the editor must be row i of the table. A control inserted anywhere shifts every
// later index, including those the hit test and install test name.
TEST(EditorLayout, EveryControlInItsRowWithItsValues)
{
    RenderRig rig;
    const IGraphics& gui = *rig.plug->GetGUI();
    EXPECT_EQ(gui.Width(), 760);
    EXPECT_EQ(gui.Height(), 600);
    EXPECT_EQ(gui.FPS(), 30);
    // The editor and its drawing context must report the same bundle id.
    EXPECT_STREQ(gui.GetBundleID(), "com.Brisko.aax.BriskoOvellePlus");
    EXPECT_STREQ(rig.plug->GetYCairoContext()->GetBundleId(), "com.Brisko.aax.BriskoOvellePlus");
    // ASSERT rather than EXPECT, so the loop below never reads past the last control.
    ASSERT_EQ(gui.NControls(), 87);
    // A snapshot of the plug-in's display pointers, taken once and compared with the controls by
    // identity.
    const auto pointers = BriskoOvellePlusTestPeer::Of(*rig.plug);
    for (int i = 0; i < 87; ++i)
    {
        // Tags each failure with the row index it came from.
        SCOPED_TRACE("row " + std::to_string(i));
        const Row& row = kLayout[i];
        const IControl* c = gui.GetControl(i);
        EXPECT_EQ(*c->GetRECT(), row.rect);
        // Only these kinds take a parameter. Captions carry one in the table for the name check,
        // but must report -1.
        const bool bound = row.kind == FlatKnob || row.kind == PanKnob || row.kind == Switch || row.kind == Dropdown;
        EXPECT_EQ(c->ParamIdx(), bound ? row.param : -1);
        CheckControl(c, row);
        if (row.pointer != None)
        {
            EXPECT_EQ(PointerOf(pointers, row.pointer), c);
        }
    }
}

TEST(EditorLayout, LabelsAreDrawnInTheirFacesAndSizes)
{
    RenderRig rig;
    IGraphics& gui = *rig.plug->GetGUI();
    // Text calls are recorded only between the two SetTrace calls, so the trace holds just this
    // one paint of the whole editor.
    std::vector<ycairo_text_call> calls;
    ycairo_text::SetTrace(&calls);
    gui.PaintAll(kFullEditor);
    ycairo_text::SetTrace(nullptr);
    for (const Row& row : kLayout)
    {
        if (row.kind != Label && row.kind != Caption)
            continue;
        SCOPED_TRACE(row.text);
        int found = 0;
        for (const ycairo_text_call& call : calls)
        {
            // A row is found by its box alone. Each label and caption needs a rect of its own that
            // is drawn exactly once, or the count below is off.
            if (!(call.box == row.rect))
                continue;
            ++found;
            EXPECT_EQ(call.text, row.text); // trailing blanks drawn too
            // Size is height times factor, for example 20 x 0.5 = 10 for a caption.
            EXPECT_DOUBLE_EQ(call.size, row.rect.H() * row.sizeFactor);
            EXPECT_EQ(call.color, row.color);
            EXPECT_EQ(call.font, *row.face);
            // Every label and caption is expected centred horizontally in its box.
            EXPECT_EQ(call.hAlign, kTextCenter);
        }
        EXPECT_EQ(found, 1);
    }
    EXPECT_NE(kTitleFace, kLabelFace);
}

TEST(EditorLayout, EachParameterHasOneControlAndOneCaption)
{
    RenderRig rig;
    const IGraphics& gui = *rig.plug->GetGUI();
    // For each parameter, exactly one control may be bound to it and exactly one label may carry
    // its name.
    for (int p = 0; p < kParamCount; ++p)
    {
        const char* name = rig.plug->GetParam(p)->ParamName();
        int bound = 0, captions = 0;
        for (int i = 0; i < gui.NControls(); ++i)
        {
            bound += gui.GetControl(i)->ParamIdx() == p;
            auto* label = dynamic_cast<const ICairoLabel*>(gui.GetControl(i));
            // Any label whose text equals the name counts, whatever its row kind. A plain label
            // sharing a parameter's name would make the count 2.
            captions += label && label->Caption() == name;
        }
        EXPECT_EQ(bound, 1) << name;
        EXPECT_EQ(captions, 1) << name;
    }
}

TEST(EditorRedraw, ALevelPushLeavesTheTitleAsItWas)
{
    // Initialised at 48 kHz so that rendering feeds the scopes and meters.
    RenderRig rig(48000.0f);
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    IGraphics& gui = *rig.plug->GetGUI();
    gui.PaintAll(kFullEditor);
    // Settling first means the tick after the render paints only what the render flagged, not
    // leftovers from the full paint.
    Settle(gui);
    const std::vector<uint32_t> title = Pixels(gui, kTitle);
    // The title is drawn: some of its pixels carry the accent colour's red.
    int accent = 0;
    // Bits 16 to 23 are read as red. The accent's 255 passes the test, while the dark 40 and the
    // caption's 200 do not. More than 100 such pixels shows the title really drew, so the equality
    // check below cannot pass on an empty area.
    for (uint32_t p : title)
        accent += ((p >> 16) & 0xFF) > 200;
    ASSERT_GT(accent, 100);

    // One block of signal pushes a level into both scopes and both meters, which flags them.
    const auto in = TestSignal(2, 512);
    std::vector<std::vector<float>> out(2, std::vector<float>(512));
    // The block's level goes into both scopes and both meters, which flags them for the next tick.
    rig.Render(in, out, 0, 512);
    // Captured before the tick, so the comparison at the end sees what the tick repainted.
    const std::vector<uint32_t> strip = Pixels(gui, IRECT(700, 0, 760, 132));
    // The tick must report painting, since the render flagged controls.
    ASSERT_TRUE(gui.OnTimerTick());

    // Redrawing the flagged displays must leave every title pixel as it was.
    EXPECT_EQ(Pixels(gui, kTitle), title);
    EXPECT_NE(Pixels(gui, IRECT(700, 0, 760, 132)), strip); // the newest level, at the right
}

TEST(EditorValues, EachBoundControlStartsAtItsParametersDefault)
{
    RenderRig rig;
    IGraphics& gui = *rig.plug->GetGUI();
    for (int i = 0; i < gui.NControls(); ++i)
    {
        const IControl* c = gui.GetControl(i);
        if (c->ParamIdx() < 0)
        {
            // An unbound control keeps the reset value -1, since no parameter value ever reached
            // it.
            EXPECT_EQ(c->GetResetValue(), -1.0) << i; // nothing was ever pushed to it
            continue;
        }
        const double n = rig.plug->GetParam(c->ParamIdx())->NormalizedValue();
        // A bound control's value and reset value both equal its parameter's normalised value,
        // compared exactly.
        EXPECT_EQ(c->GetValue(), n) << i;
        EXPECT_EQ(c->GetResetValue(), n) << i;
    }
    // Defaults as the parameters give them, and what they show.
    EXPECT_NEAR(rig.ControlFor(kLeftTime)->GetValue(), std::sqrt((500.0 - 3.0) / (5000.0 - 3.0)), 1e-12);
    EXPECT_NEAR(rig.ControlFor(kLeftTime)->GetValue(), 0.3154, 1e-4);
    EXPECT_DOUBLE_EQ(rig.ControlFor(kLeftFeedback)->GetValue(), 0.3);
    // The left feedback pan starts at 0 and the right one at 1. After the paint below they read
    // L100 and R100.
    EXPECT_EQ(rig.ControlFor(kLeftFeedbackPan)->GetValue(), 0.0);
    EXPECT_EQ(rig.ControlFor(kRightFeedbackPan)->GetValue(), 1.0);
    EXPECT_EQ(rig.ControlFor(kLinkFeedback)->GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(rig.ControlFor(kBitDepth)->GetValue(), 1.0 / 3.0);
    // The value texts are read after a full paint of the editor.
    gui.PaintAll(kFullEditor);
    EXPECT_EQ(dynamic_cast<ICairoPanKnob*>(rig.ControlFor(kLeftFeedbackPan))->ValueText(), "L100");
    EXPECT_EQ(dynamic_cast<ICairoPanKnob*>(rig.ControlFor(kRightFeedbackPan))->ValueText(), "R100");
    EXPECT_EQ(dynamic_cast<ICairoDropdown*>(rig.ControlFor(kBitDepth))->ValueText(), "16");
}

// Every change flags every control; a control that holds a value its parameter no longer has
// (as a push from the plug-in side racing an edit can leave one) must not hand that value on
// then, over an edit made in another control of the parameter.
TEST(EditorValues, AnEditReachesEveryControlOfItsParameter)
{
    RenderRig rig;
    IGraphics& gui = *rig.plug->GetGUI();
    // A second 64-pixel knob for Dry/Wet, placed over the input/output strip.
    const IRECT rect(500, 20, 564, 84);
    auto* second = new SwatchKnob(rig.plug, rig.plug->GetYCairoContext(), rect, kDryWet);
    gui.AddControl(second);
    // The added knob starts from the parameter's own value. The layout's Dry/Wet knob is given
    // 0.2, a value its parameter does not have, which the edit must not pass on.
    second->TakePlugValue(rig.plug->GetParam(kDryWet)->NormalizedValue());
    rig.ControlFor(kDryWet)->TakePlugValue(0.2);

    IMouseState left;
    left.L = true;
    // (532, 70) falls inside the added control, the last one added and so the one hit there. The
    // drag then moves it 32 pixels up.
    gui.OnMouseDown(532, 70, left);
    gui.OnMouseDrag(532, 38, left);
    gui.OnMouseUp(532, 38, left);

    // 32 px of a 64 px knob is an eighth of the range; the parameter rounds it to its 1 % step.
    const double n = rig.plug->GetParam(kDryWet)->NormalizedValue();
    EXPECT_NEAR(n, 0.625, 0.01);
    // Every control bound to Dry/Wet, the one holding 0.2 included, must show the edited value.
    for (int i = 0; i < gui.NControls(); ++i)
        if (gui.GetControl(i)->ParamIdx() == kDryWet)
        {
            EXPECT_NEAR(gui.GetControl(i)->GetValue(), n, 0.01) << i;
        }
}

TEST(EditorValues, AltClickOnAKnobAndDoubleClickOnASwitchRestoreTheDefaultAfterAPreset)
{
    RenderRig rig;
    // Initialised before the preset load, so that the engine's mix can be checked after the reset
    // below.
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    IGraphics& gui = *rig.plug->GetGUI();
    // "DL Cellphone Echoes" moves both away from their defaults (Dry/Wet 50 %, Link Feedback
    // on): 75 % and off.
    ASSERT_TRUE(rig.plug->LoadPreset(1));
    ASSERT_STREQ(rig.plug->PresetName(1), "DL Cellphone Echoes");
    ASSERT_DOUBLE_EQ(rig.ControlFor(kDryWet)->GetValue(), 0.75);
    ASSERT_EQ(rig.ControlFor(kLinkFeedback)->GetValue(), 0.0);

    // Alt-press on the Dry/Wet knob (136, 480)-(200, 544), away from its value box.
    IMouseState alt;
    // The left button held together with Alt.
    alt.L = alt.A = true;
    // (140, 484) lies inside the Dry/Wet knob but outside its value box at (152, 505)-(184, 520).
    gui.OnMouseDown(140, 484, alt);
    gui.OnMouseUp(140, 484, alt);
    // The default reaches both the parameter, 50 in its percent units, and the engine's mix as
    // 0.5.
    EXPECT_DOUBLE_EQ(rig.Value(kDryWet), 50.0);
    EXPECT_DOUBLE_EQ(rig.plug->Engine().mix, 0.5);

    // Double click on the Link Feedback switch (160, 224)-(176, 252).
    IMouseState left;
    left.L = true;
    // (168, 238) is the middle of the Link Feedback switch. The release follows the double click
    // as a host would send it.
    gui.OnMouseDblClick(168, 238, left);
    gui.OnMouseUp(168, 238, left);
    // Link Feedback returns to on in both the parameter and its control.
    EXPECT_EQ(rig.Value(kLinkFeedback), 1.0);
    EXPECT_EQ(rig.ControlFor(kLinkFeedback)->GetValue(), 1.0);
}

TEST(EditorHitTest, ALaterControlWinsAndDisplaysAreNeverHit)
{
    RenderRig rig;
    const IGraphics& gui = *rig.plug->GetGUI();
    struct Case
    {
        int x, y;
        int control;
        const char* what;
    } cases[] = {
        {20, 10, 5, "\"Input\" over the strip panel and under both scopes"},
        {60, 10, 7, "\"Output\""},
        {300, 60, 4, "the strip panel: the scopes take no mouse"},
        {759, 131, 4, "the strip panel's last pixel"},
        {300, 132, 0, "below the strip: the window background"},
        {40, 190, 11, "Left Time knob"},
        {75, 223, 11, "Left Time knob, last pixel"},
        {76, 190, 9, "right of the Left Time knob: the delay panel"},
        {20, 300, 13, "Right Time knob"},
        {44, 238, 15, "Link Time switch"},
        {100, 190, 17, "Left Sync drop-down"},
        {250, 190, 29, "Left feedback pan knob"},
        {86, 400, 0, "input bar meter: not hit, the background is"},
        {86, 500, 0, "output bar meter"},
        {520, 170, 34, "LFO 1 display"},
        {700, 170, 35, "LFO 2 display"},
        {530, 330, 49, "Left Time LFO1 Mod. knob"},
        {200, 546, 64, "the output panel over the title's top rows"},
        {200, 550, 1, "the title below the panel"},
        {230, 480, 82, "Dynamic mode switch"},
        {250, 530, 80, "Bit Depth drop-down"},
        {430, 578, 85, "\"Preset:\""},
        {500, 578, 86, "preset selector"},
        {759, 599, 0, "the background's last pixel"},
    };
    // Each point must hit the named index. Points on a rect's last column or row check that R and
    // B are exclusive: (75, 223) hits the Left Time knob, while (76, 190) falls to the delay
    // panel.
    for (const Case& c : cases)
        EXPECT_EQ(gui.GetMouseControlIdx(c.x, c.y), c.control) << c.what;
}

// The instance keeps the editor it built: the plug-in's display pointers, the open view and the
// controls' drawing context all lead into it. Replacing it used to free the controls under those
// pointers, and the next initialisation locked a history lock in freed memory.
TEST(EditorInstall, AnotherGraphicsObjectOrContextIsRefused)
{
    RenderRig rig;
    IGraphics* installed = rig.plug->GetGUI();
    ycairo_context* context = rig.plug->GetYCairoContext();
    OffscreenHost host(kGuiWidth, kGuiHeight);
    // The installed editor is opened in an offscreen host, and one drawn frame shows the view is
    // live.
    ASSERT_TRUE(installed->OpenWindow(&host.parent));
    ASSERT_TRUE(host.WaitForFrames(1));

    // A second context and editor for the same plug-in, with a control of their own.
    auto otherContext = std::make_unique<ycairo_context>(rig.plug);
    auto other = std::make_unique<IGraphics>(rig.plug, kGuiWidth, kGuiHeight, 0);
    other->AddControl(new ICairoPresetMenu(rig.plug, otherContext.get(), IRECT(300, 10, 460, 30), kCaption));
    // Both are refused while an editor is installed, and so is nullptr below.
    ASSERT_FALSE(rig.plug->AttachYCairoContext(otherContext.get()));
    ASSERT_FALSE(rig.plug->InstallGraphics(other.get()));
    EXPECT_FALSE(rig.plug->InstallGraphics(nullptr));
    // After the refusals, the plug-in still holds its first editor and context, and the editor
    // still draws with that context.
    EXPECT_EQ(rig.plug->GetGUI(), installed);
    EXPECT_EQ(rig.plug->GetYCairoContext(), context);
    EXPECT_EQ(installed->DrawingContext(), context);

    // The same object again is taken: the values are pushed once more.
    EXPECT_TRUE(rig.plug->InstallGraphics(installed));
    EXPECT_TRUE(rig.plug->AttachYCairoContext(context));
    EXPECT_EQ(rig.plug->GetYCairoContext(), context);

    // Everything the plug-in points at still belongs to the installed editor, which the view
    // keeps showing.
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const auto in = TestSignal(2, 512);
    std::vector<std::vector<float>> out(2, std::vector<float>(512));
    rig.Render(in, out, 0, 512);
    EXPECT_EQ(installed->GetControl(6), rig.displays.inputScope);
    EXPECT_EQ(installed->GetControl(86), rig.displays.presetMenu);
    EXPECT_TRUE(installed->WindowIsOpen());
    // The open view must go on drawing: two more frames beyond the count so far.
    ASSERT_TRUE(host.WaitForFrames(host.Frames() + 2));
    // Closed here, before the host and rig go out of scope.
    installed->CloseWindow();
}
