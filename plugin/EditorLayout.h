#pragma once
// The editor: its size, colours and fonts, and the table of its 87 controls in attach order
// (= drawing order, the background first; the last control wins the hit test).
#include <array>
#include <memory>

#include "platform/iplug/IGraphicsTypes.h"
#include "platform/ycairo/ycairo.h"

class IGraphics;
class IPlugBase;

constexpr int kGuiWidth = 760;
constexpr int kGuiHeight = 600;
// The graphics object takes 0 as its default of 30 frames per second.
constexpr int kGuiFrameRate = 0;

constexpr IColor kColorPanelDark{255, 40, 40, 40};
// What the panels derive from kColorPanelDark; no control is given it directly.
constexpr IColor kColorPanelLight{255, 60, 60, 60};
constexpr IColor kColorAccent{255, 255, 205, 67};
constexpr IColor kColorCaption{255, 200, 200, 200};

constexpr double kScopeFloorDb = -36.0;
constexpr char kBundleId[] = "com.Brisko.aax.BriskoOvellePlus";

struct EditorFont
{
    int id = 0;
    const char* path = nullptr;
};
constexpr EditorFont kTitleFont{kFontIdTitle, "resources/Futura Heavy.ttf"};
constexpr EditorFont kLabelFont{kFontIdLabel, "resources/Exo2-Regular.otf"};

// What a row builds. Captions, knobs, pan knobs, switches and drop-downs take their colour,
// font and remaining values from the kind; the other kinds from the row.
enum class ERowKind
{
    kPanel,      // ICairoGradientBkg
    kLabel,      // ICairoLabel with the row's text, colour, font and size factor
    kScope,      // ICairoOscilloscope, floor kScopeFloorDb
    kCaption,    // ICairoLabel: the parameter's name, kColorCaption, kLabelFont, 0.5
    kKnob,       // ICairoFlatKnob, kColorAccent, value inside, no shift
    kPanKnob,    // ICairoPanKnob, as the knob
    kSwitch,     // ICairoSwitch, kColorAccent
    kDropdown,   // ICairoDropdown, kColorAccent
    kOscDisplay, // ICairoOscDisplay
    kBarMeter,   // ICairoBarMeterVert
    kPresetMenu, // ICairoPresetMenu
};

enum ERowFlags
{
    kRowInvert = 1,   // panel: base colour at the top
    kRowBorder = 2,   // panel: a border in the base colour
    kRowShowGrid = 4, // scope: the dB grid
};

// The plug-in's non-owning control pointers, each written by exactly one row.
enum class EEditorPointer
{
    kNone,
    kInputScopePtr,
    kOutputScopePtr,
    kInputMeterPtr,
    kOutputMeterPtr,
    kLfo1DisplayPtr,
    kLfo2DisplayPtr,
    kPresetMenuPtr,
};

constexpr int kNoParam = -1;

struct EditorRow
{
    ERowKind kind;
    IRECT rect;
    int param = kNoParam;
    const char* text = nullptr;
    IColor color{};
    EditorFont font{};
    double sizeFactor = 0.0;
    int flags = 0;
    EEditorPointer pointer = EEditorPointer::kNone;
};

constexpr int kEditorControlCount = 87;
extern const std::array<EditorRow, kEditorControlCount> kEditorLayout;

// Creates the graphics object (width x height, frame rate as the kit takes it) and the
// instance's ycairo_context, which the plug-in base owns from here on. The graphics object is
// the caller's until it is installed.
std::unique_ptr<IGraphics> CreatePluginGraphics(IPlugBase* plug, int width, int height, int frameRate);
