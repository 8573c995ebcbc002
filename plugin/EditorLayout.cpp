/*
 * Builds the editor from kEditorLayout, one control per row, attached in row order so that later
 * rows draw over earlier ones. CreatePluginGraphics makes the graphics object and attaches the
 * drawing context to the plug-in; BuildEditor then turns each row into a control through
 * BuildControl and hands the finished graphics to the plug-in. BuildControl also stores the
 * pointers the plug-in uses to feed levels and waveforms to its scopes, meters and LFO displays,
 * chosen by each row's pointer tag. Each object stays in a unique_ptr until its new owner takes
 * it, so an exception partway frees what was built.
 */
#include "plugin/EditorLayout.h"

#include <cairo.h>

#include <new>

#include "controls/ICairoBarMeterVert.h"
#include "controls/ICairoDropdown.h"
#include "controls/ICairoFlatKnob.h"
#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoLabel.h"
#include "controls/ICairoOscDisplay.h"
#include "controls/ICairoOscilloscope.h"
#include "controls/ICairoPanKnob.h"
#include "controls/ICairoPresetMenu.h"
#include "controls/ICairoSwitch.h"
#include "platform/iplug/IGraphics.h"
#include "plugin/BriskoOvellePlus.h"
#include "plugin/ParameterTable.h"

namespace
{
using enum ERowKind;
using enum EEditorPointer;
} // namespace

// Row numbers are attach indices: control 0 is drawn first, control 86 is first in hit testing.
const std::array<EditorRow, kEditorControlCount> kEditorLayout = {{
    {kPanel, {0, 0, 760, 600}, kNoParam, nullptr, kColorPanelDark, {}, 0.0, 0},                           // 0
    {kLabel, {4, 544, 284, 596}, kNoParam, "Brisko Ovelle Plus", kColorAccent, kTitleFont, 0.6},          // 1
    {kLabel, {284, 576, 352, 592}, kNoParam, "Made in Italy", kColorAccent, kLabelFont, 0.6},             // 2
    {kLabel, {284, 560, 316, 576}, kNoParam, "1.2.3", kColorAccent, kLabelFont, 0.6},                     // 3
    {kPanel, {0, 0, 760, 132}, kNoParam, nullptr, kColorPanelDark, {}, 0.0, kRowInvert},                  // 4
    {kLabel, {0, 0, 44, 20}, kNoParam, "Input", kColorAccent, kLabelFont, 0.5},                           // 5
    {kScope, {0, 0, 760, 132}, kNoParam, nullptr, kColorAccent, {}, 0.0, kRowShowGrid, kInputScopePtr},   // 6
    {kLabel, {44, 0, 92, 20}, kNoParam, "Output", kColorCaption, kLabelFont, 0.5},                        // 7
    {kScope, {0, 0, 760, 132}, kNoParam, nullptr, kColorCaption, {}, 0.0, 0, kOutputScopePtr},            // 8
    {kPanel, {8, 136, 380, 340}, kNoParam, nullptr, kColorPanelDark, {}, 0.0, kRowInvert | kRowBorder},   // 9
    {kCaption, {12, 140, 76, 160}, kLeftTime},                                                            // 10
    {kKnob, {12, 160, 76, 224}, kLeftTime},                                                               // 11
    {kCaption, {12, 316, 72, 336}, kRightTime},                                                           // 12
    {kKnob, {12, 252, 76, 316}, kRightTime},                                                              // 13
    {kCaption, {52, 228, 104, 248}, kLinkTime},                                                           // 14
    {kSwitch, {36, 224, 52, 252}, kLinkTime},                                                             // 15
    {kCaption, {80, 160, 128, 180}, kLeftSync},                                                           // 16
    {kDropdown, {80, 180, 128, 200}, kLeftSync},                                                          // 17
    {kCaption, {80, 296, 128, 316}, kRightSync},                                                          // 18
    {kDropdown, {80, 276, 128, 296}, kRightSync},                                                         // 19
    {kCaption, {132, 140, 204, 160}, kLeftFeedback},                                                      // 20
    {kKnob, {136, 252, 200, 316}, kRightFeedback},                                                        // 21
    {kCaption, {128, 316, 204, 336}, kRightFeedback},                                                     // 22
    {kKnob, {136, 160, 200, 224}, kLeftFeedback},                                                         // 23
    {kCaption, {176, 228, 244, 248}, kLinkFeedback},                                                      // 24
    {kSwitch, {160, 224, 176, 252}, kLinkFeedback},                                                       // 25
    {kCaption, {208, 140, 296, 160}, kLeftFeedbackPan},                                                   // 26
    {kPanKnob, {220, 252, 284, 316}, kRightFeedbackPan},                                                  // 27
    {kCaption, {204, 316, 300, 336}, kRightFeedbackPan},                                                  // 28
    {kPanKnob, {220, 160, 284, 224}, kLeftFeedbackPan},                                                   // 29
    {kCaption, {296, 140, 376, 160}, kLeftDelayPan},                                                      // 30
    {kPanKnob, {304, 252, 368, 316}, kRightDelayPan},                                                     // 31
    {kCaption, {300, 316, 372, 336}, kRightDelayPan},                                                     // 32
    {kPanKnob, {304, 160, 368, 224}, kLeftDelayPan},                                                      // 33
    {kOscDisplay, {500, 156, 556, 196}, kNoParam, nullptr, kColorCaption, {}, 0.0, 0, kLfo1DisplayPtr},   // 34
    {kOscDisplay, {680, 156, 736, 196}, kNoParam, nullptr, kColorCaption, {}, 0.0, 0, kLfo2DisplayPtr},   // 35
    {kCaption, {420, 156, 492, 176}, kLfo1Waveform},                                                      // 36
    {kDropdown, {428, 176, 484, 196}, kLfo1Waveform},                                                     // 37
    {kCaption, {600, 156, 672, 176}, kLfo2Waveform},                                                      // 38
    {kDropdown, {608, 176, 664, 196}, kLfo2Waveform},                                                     // 39
    {kCaption, {420, 208, 492, 228}, kLfo1Frequency},                                                     // 40
    {kKnob, {424, 228, 488, 292}, kLfo1Frequency},                                                        // 41
    {kCaption, {600, 208, 672, 228}, kLfo2Frequency},                                                     // 42
    {kKnob, {604, 228, 668, 292}, kLfo2Frequency},                                                        // 43
    {kCaption, {500, 228, 560, 248}, kLfo1Sync},                                                          // 44
    {kDropdown, {504, 248, 556, 268}, kLfo1Sync},                                                         // 45
    {kCaption, {680, 228, 740, 248}, kLfo2Sync},                                                          // 46
    {kDropdown, {684, 248, 736, 268}, kLfo2Sync},                                                         // 47
    {kCaption, {408, 324, 500, 344}, kLeftTimeLfo1Mod},                                                   // 48
    {kKnob, {504, 304, 564, 364}, kLeftTimeLfo1Mod},                                                      // 49
    {kCaption, {400, 388, 500, 408}, kRightTimeLfo1Mod},                                                  // 50
    {kKnob, {504, 368, 564, 428}, kRightTimeLfo1Mod},                                                     // 51
    {kCaption, {404, 452, 500, 472}, kLeftFeedbackLfo1Mod},                                               // 52
    {kKnob, {504, 432, 564, 492}, kLeftFeedbackLfo1Mod},                                                  // 53
    {kCaption, {404, 516, 500, 536}, kRightFeedbackLfo1Mod},                                              // 54
    {kKnob, {504, 496, 564, 556}, kRightFeedbackLfo1Mod},                                                 // 55
    {kCaption, {584, 324, 680, 344}, kLeftTimeLfo2Mod},                                                   // 56
    {kKnob, {684, 304, 744, 364}, kLeftTimeLfo2Mod},                                                      // 57
    {kCaption, {580, 388, 680, 408}, kRightTimeLfo2Mod},                                                  // 58
    {kKnob, {684, 368, 744, 428}, kRightTimeLfo2Mod},                                                     // 59
    {kCaption, {584, 452, 680, 472}, kLeftFeedbackLfo2Mod},                                               // 60
    {kKnob, {684, 432, 744, 492}, kLeftFeedbackLfo2Mod},                                                  // 61
    {kCaption, {580, 516, 680, 536}, kRightFeedbackLfo2Mod},                                              // 62
    {kKnob, {684, 496, 744, 556}, kRightFeedbackLfo2Mod},                                                 // 63
    {kPanel, {124, 368, 380, 548}, kNoParam, nullptr, kColorPanelDark, {}, 0.0, kRowInvert | kRowBorder}, // 64
    {kCaption, {12, 368, 76, 388}, kInputLevel},                                                          // 65
    {kKnob, {12, 388, 76, 452}, kInputLevel},                                                             // 66
    {kCaption, {12, 456, 76, 476}, kOutputLevel},                                                         // 67
    {kKnob, {12, 476, 76, 540}, kOutputLevel},                                                            // 68
    {kBarMeter, {84, 388, 88, 452}, kNoParam, nullptr, {}, {}, 0.0, 0, kInputMeterPtr},                   // 69
    {kBarMeter, {84, 476, 88, 540}, kNoParam, nullptr, {}, {}, 0.0, 0, kOutputMeterPtr},                  // 70
    {kCaption, {136, 368, 200, 388}, kOutHiPass},                                                         // 71
    {kKnob, {136, 388, 200, 452}, kOutHiPass},                                                            // 72
    {kCaption, {220, 368, 284, 388}, kOutLoPass},                                                         // 73
    {kKnob, {220, 388, 284, 452}, kOutLoPass},                                                            // 74
    {kCaption, {304, 368, 368, 388}, kFeedbackDistortion},                                                // 75
    {kKnob, {304, 388, 368, 452}, kFeedbackDistortion},                                                   // 76
    {kCaption, {244, 496, 360, 516}, kAdConverterEmulation},                                              // 77
    {kSwitch, {224, 492, 240, 520}, kAdConverterEmulation},                                               // 78
    {kCaption, {276, 520, 328, 540}, kBitDepth},                                                          // 79
    {kDropdown, {224, 520, 276, 540}, kBitDepth},                                                         // 80
    {kCaption, {244, 468, 316, 488}, kDynamicMode},                                                       // 81
    {kSwitch, {224, 464, 240, 492}, kDynamicMode},                                                        // 82
    {kCaption, {136, 460, 200, 480}, kDryWet},                                                            // 83
    {kKnob, {136, 480, 200, 544}, kDryWet},                                                               // 84
    {kLabel, {408, 568, 456, 588}, kNoParam, "Preset:", kColorAccent, kLabelFont, 0.5},                   // 85
    {kPresetMenu, {456, 568, 680, 588}, kNoParam, nullptr, kColorAccent, {}, 0.0, 0, kPresetMenuPtr},     // 86
}};

// The graphics object goes back to the caller. The context belongs to the plug-in only if the
// plug-in accepts it; otherwise the unique_ptr deletes it when this returns.
std::unique_ptr<IGraphics> CreatePluginGraphics(IPlugBase* plug, int width, int height, int frameRate)
{
    auto graphics = std::make_unique<IGraphics>(plug, width, height, frameRate);
    graphics->SetBundleID(kBundleId);
    // Before any control: the text controls load their fonts through it as they are built.
    auto context = std::make_unique<ycairo_context>(plug);
    context->SetBundleId(kBundleId);
    // Refused only by an instance that already has its editor.
    if (plug->AttachYCairoContext(context.get()))
        context.release();
    return graphics;
}

void BriskoOvellePlus::BuildEditor()
{
    // Until the plug-in base takes it, the graphics object (and with it every control already
    // attached) belongs to this frame, and each new control to its own owner until attached:
    // a failure anywhere frees them all. The context belongs to the base from its creation.
    std::unique_ptr<IGraphics> graphics = CreatePluginGraphics(this, kGuiWidth, kGuiHeight, kGuiFrameRate);
    // The context the plug-in now holds, shared by every control built below.
    ycairo_context* context = GetYCairoContext();
    for (const EditorRow& row : kEditorLayout)
    {
        // AddControl gets the raw pointer and release comes after it, so if AddControl throws, the
        // unique_ptr still frees the control.
        std::unique_ptr<IControl> control = BuildControl(row, context);
        graphics->AddControl(control.get());
        control.release();
    }
    // If InstallGraphics refuses, the unique_ptr frees the graphics at the end of this function.
    if (InstallGraphics(graphics.get()))
        graphics.release();
    // The drawing bitmap and its surface: without them nothing could ever be drawn.
    cairo_t* cr = context->GetCairo();
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw std::bad_alloc();
}

// Builds one row's control. The scope, display, meter and preset-menu cases also record it in the
// matching member before returning ownership.
std::unique_ptr<IControl> BriskoOvellePlus::BuildControl(const EditorRow& row, ycairo_context* context)
{
    // Only the scope rows use the grid flag.
    const bool grid = (row.flags & kRowShowGrid) != 0;
    switch (row.kind)
    {
    case kPanel:
        return std::make_unique<ICairoGradientBkg>(this, context, row.rect, row.color, (row.flags & kRowInvert) != 0,
                                                   (row.flags & kRowBorder) != 0);
    case kLabel:
        return std::make_unique<ICairoLabel>(this, context, row.rect, row.color, row.text, row.font.id, row.font.path,
                                             row.sizeFactor);
    case kCaption:
        // A caption ignores the row's colour, text, font and size: it shows the parameter's own
        // name in the caption colour and label font at factor 0.5, so only its kind, rectangle and
        // parameter matter.
        return std::make_unique<ICairoLabel>(this, context, row.rect, kColorCaption, GetParam(row.param)->ParamName(),
                                             kLabelFont.id, kLabelFont.path, 0.5);
    case kScope:
    {
        auto scope = std::make_unique<ICairoOscilloscope>(this, context, row.rect, row.color, kScopeFloorDb, grid);
        (row.pointer == kInputScopePtr ? mInputScope : mOutputScope) = scope.get();
        return scope;
    }
    case kOscDisplay:
    {
        auto display = std::make_unique<ICairoOscDisplay>(this, context, row.rect, row.color);
        (row.pointer == kLfo1DisplayPtr ? mLfo1Display : mLfo2Display) = display.get();
        return display;
    }
    case kBarMeter:
    {
        auto meter = std::make_unique<ICairoBarMeterVert>(this, context, row.rect);
        (row.pointer == kInputMeterPtr ? mInputMeter : mOutputMeter) = meter.get();
        return meter;
    }
    case kKnob:
        // Knob and pan-knob rows bind their parameter and always use the accent colour, whatever
        // colour the row gives.
        return std::make_unique<ICairoFlatKnob>(this, row.param, context, row.rect, kColorAccent, kValueInside, 0);
    case kPanKnob:
        return std::make_unique<ICairoPanKnob>(this, row.param, context, row.rect, kColorAccent, kValueInside, 0);
    case kSwitch: return std::make_unique<ICairoSwitch>(this, row.param, context, row.rect, kColorAccent);
    // The dropdown takes the parameter after the rectangle, unlike the knobs and the switch.
    case kDropdown: return std::make_unique<ICairoDropdown>(this, context, row.rect, row.param, kColorAccent);
    case kPresetMenu:
    {
        auto menu = std::make_unique<ICairoPresetMenu>(this, context, row.rect, row.color);
        // The table has one preset-menu row, so mPresetMenu is set once.
        mPresetMenu = menu.get();
        return menu;
    }
    }
    // Reached only for a kind the switch does not list.
    return nullptr;
}
