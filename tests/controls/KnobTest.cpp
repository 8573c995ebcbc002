// The flat and pan knobs through the kit's mouse dispatch, their value entry, placements and
// drawing.
#include "platform/common/CompilerQuirks.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/ICairoFlatKnob.h"
#include "controls/ICairoPanKnob.h"
#include "tests/controls/InputControlsFixture.h"

namespace
{

const IColor kAccent{255, 255, 205, 67};
// A 64-pixel knob at the origin has its value box at (16, 25, 48, 40); (8, 8) is outside it.
const IRECT kKnobRect{0, 0, 64, 64};
const IRECT kKnobBox{16, 25, 48, 40};

ICairoFlatKnob* AddFlat(FixtureEditor& e, int param, IRECT r = kKnobRect, int place = kValueInside)
{
    return e.Add(new ICairoFlatKnob(&e.plug, param, &e.context, r, kAccent, place, 0));
}

ICairoPanKnob* AddPan(FixtureEditor& e, int param, IRECT r = kKnobRect, int place = kValueInside)
{
    return e.Add(new ICairoPanKnob(&e.plug, param, &e.context, r, kAccent, place, 0));
}

using Calls = std::vector<std::string>;

} // namespace

TEST(Knob, DragsAndWheelStepsSetTheParameterAndTellTheHost)
{
    const IMouseState plain = kLeftButton;
    const double time0 = std::sqrt(497.0 / 4997.0); // 500 ms on the curve-2 time
    struct Case
    {
        int param;
        IMouseState mod;
        int dragY; // pixels moved, negative upwards; 0 for a wheel case
        int wheel;
        double value; // control's normalised value afterwards
        double plain; // parameter value (step-1 parameters round)
        const char* text;
    } cases[] = {
        {kFxPercent, plain, -64, 0, 0.75, 75.0, "75%"},
        {kFxPercent, kShiftLeft, -32, 0, 0.5125, 51.0, "51%"},
        {kFxPercent, kControlLeft, -128, 0, 0.55, 55.0, "55%"},
        {kFxPercent, plain, 32, 0, 0.375, 38.0, "38%"},   // 37.5 rounds away from zero
        {kFxPercent, plain, -640, 0, 1.0, 100.0, "100%"}, // stops at the top
        {kFxPercent, plain, 640, 0, 0.0, 0.0, "0%"},      // and at the bottom
        {kFxTime, plain, -64, 0, time0 + 0.25, 1600.0, "1600ms"},
        {kFxPercent, plain, 0, 1, 0.51, 51.0, "51%"},
        {kFxPercent, kShiftLeft, 0, 3, 0.503, 50.0, "50%"},
        {kFxPercent, kControlLeft, 0, -2, 0.498, 50.0, "50%"},
        {kFxPercent, plain, 0, 200, 1.0, 100.0, "100%"},
        {kFxTime, plain, 0, -100, 0.0, 3.0, "3ms"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + (c.wheel ? " wheel" : " drag"));
        FixtureEditor e;
        auto* knob = AddFlat(e, c.param);
        e.Install();
        const double start = knob->GetValue();
        if (c.wheel)
        {
            e.graphics.OnMouseWheel(8, 8, c.mod, c.wheel);
        }
        else
        {
            e.graphics.OnMouseDown(8, 8, c.mod);
            e.graphics.OnMouseDrag(8, 8 + c.dragY, c.mod);
            e.graphics.OnMouseUp(8, 8 + c.dragY, c.mod);
        }
        EXPECT_NEAR(knob->GetValue(), c.value, 1e-12);
        EXPECT_EQ(e.plug.GetParam(c.param)->Value(), c.plain);
        e.PaintAll();
        EXPECT_EQ(knob->ValueText(), c.text);

        // A drag is one host edit: the press resends the value it holds, the drag sends the
        // new one. A wheel step sends its value with no edit around it.
        const std::string p = std::to_string(c.param);
        std::vector<FixturePlug::Call> expected;
        if (c.wheel)
            expected = {{"inform", c.param, c.value}, {"apply", c.param, kChangeByEditor}};
        else
            expected = {
                {"begin", c.param},           {"inform", c.param, start},          {"apply", c.param, kChangeByEditor},
                {"inform", c.param, c.value}, {"apply", c.param, kChangeByEditor}, {"end", c.param}};
        auto log = e.plug.Log();
        ASSERT_EQ(log.size(), expected.size());
        for (size_t i = 0; i < log.size(); ++i)
        {
            EXPECT_EQ(log[i].what, expected[i].what) << i;
            EXPECT_EQ(log[i].idx, expected[i].idx) << i;
            EXPECT_NEAR(log[i].value, expected[i].value, 1e-12) << i;
        }
    }
}

TEST(Knob, PressInTheValueBoxOpensTheEntryAndChangesNothing)
{
    FixtureEditor e;
    auto* knob = AddFlat(e, kFxTime);
    e.Install();
    e.graphics.OpenWindow(nullptr);
    const double before = knob->GetValue();

    // With or without Alt, at the box's corners; an empty answer queue cancels the entry.
    const struct
    {
        int x, y;
        IMouseState mod;
    } inside[] = {{30, 30, kLeftButton}, {16, 25, kAltLeft}, {47, 39, kRightButton}};
    for (const auto& c : inside)
    {
        e.plug.ClearLog();
        e.Click(c.x, c.y, c.mod);
        EXPECT_EQ(e.plug.Kinds(), (Calls{"begin 0", "end 0"})) << c.x << "," << c.y;
    }
    auto entries = e.Responder().TextEntries();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& entry : entries)
    {
        EXPECT_EQ(entry.prefill, "500"); // the number alone, no unit
        EXPECT_EQ(entry.box, kKnobBox);
        EXPECT_EQ(entry.maxChars, 7);
    }
    EXPECT_EQ(knob->GetValue(), before);
    EXPECT_EQ(e.plug.GetParam(kFxTime)->Value(), 500.0);

    // The right and bottom edges are outside: a plain click there resends the value.
    for (auto [x, y] : {std::pair{48, 30}, {30, 40}})
    {
        e.plug.ClearLog();
        e.Click(x, y, kLeftButton);
        EXPECT_EQ(e.plug.Kinds(), (Calls{"begin 0", "inform 0", "apply 0", "end 0"})) << x << "," << y;
        EXPECT_EQ(e.plug.Log()[1].value, before);
    }
    EXPECT_EQ(e.Responder().TextEntries().size(), 3u);
}

TEST(Knob, AltPressRestoresTheResetValueOnlyWhenThereIsOne)
{
    FixtureEditor e;
    auto* knob = AddFlat(e, kFxPercent);
    e.Install();

    e.graphics.OnMouseDown(8, 8, kLeftButton);
    e.graphics.OnMouseDrag(8, 40, kLeftButton);
    e.graphics.OnMouseUp(8, 40, kLeftButton);
    ASSERT_EQ(e.plug.GetParam(kFxPercent)->Value(), 38.0);
    e.plug.ClearLog();
    e.Click(60, 60, kAltLeft);
    EXPECT_EQ(knob->GetValue(), 0.5);
    EXPECT_EQ(e.plug.GetParam(kFxPercent)->Value(), 50.0);
    EXPECT_EQ(e.plug.Kinds(), (Calls{"begin 1", "inform 1", "apply 1", "end 1"}));

    // A knob that was never given a value has no reset value: Alt changes nothing.
    auto* lone =
        e.Add(new ICairoFlatKnob(&e.plug, kFxTime, &e.context, IRECT(100, 80, 164, 144), kAccent, kValueInside, 0));
    e.plug.ClearLog();
    e.Click(108, 88, kAltLeft);
    EXPECT_EQ(lone->GetResetValue(), -1.0);
    EXPECT_EQ(lone->GetValue(), 0.0);
    EXPECT_EQ(e.plug.Kinds(), (Calls{"begin 0", "end 0"}));
    EXPECT_EQ(e.plug.GetParam(kFxTime)->Value(), 500.0);
}

TEST(Knob, DoubleClickOpensTheEntryAtTheValueBoxWithoutResetting)
{
    FixtureEditor e;
    auto* knob = AddFlat(e, kFxPercent);
    auto* boxless = AddPan(e, kFxPan, IRECT(100, 0, 164, 64), 9);
    e.Install();
    e.graphics.OpenWindow(nullptr);
    e.graphics.OnMouseWheel(8, 8, kLeftButton, 10);
    ASSERT_NEAR(knob->GetValue(), 0.6, 1e-12);
    e.plug.ClearLog();

    e.graphics.OnMouseDblClick(60, 60, kLeftButton);
    e.graphics.OnMouseUp(60, 60, kLeftButton);
    EXPECT_NEAR(knob->GetValue(), 0.6, 1e-12);
    EXPECT_TRUE(e.plug.Log().empty()); // no edit, and the cancelled entry sends nothing

    // Without a value box a press never opens the entry, a double click asks at the empty box.
    EXPECT_TRUE(boxless->ValueBox().AllZero());
    e.Click(100, 0, kLeftButton);
    e.graphics.OnMouseDblClick(132, 32, kLeftButton);
    auto entries = e.Responder().TextEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].box, kKnobBox);
    EXPECT_EQ(entries[0].prefill, "60");
    EXPECT_EQ(entries[1].box, IRECT());
    EXPECT_EQ(entries[1].prefill, "-100");
}

TEST(Knob, TypedValuesAreReadAsPlainNumbersAndClamped)
{
    struct Case
    {
        int param;
        const char* typed;
        double plain;
        const char* text;
    } cases[] = {
        {kFxTime, "20000", 5000.0, "5000ms"}, // clamped into the range
        {kFxTime, "abc", 3.0, "3ms"},         // no number reads as 0, clamped to the minimum
        {kFxTime, "250.4", 250.0, "250ms"},   {kFxPercent, "75.6", 76.0, "76%"},
        {kFxPercent, "1e3", 1.0, "1%"},  // no exponents
        {kFxPercent, "0x40", 0.0, "0%"}, // no hexadecimal
        {kFxPercent, "inf", 0.0, "0%"},       {kFxPercent, "nan", 0.0, "0%"},
        {kFxPercent, "+30abc", 30.0, "30%"},  {kFxPercent, "0000000099", 0.0, "0%"}, // only seven characters are taken
        {kFxPan, "-37", -37.0, "L37"},        {kFxPan, " 5", 5.0, "R5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        FixtureEditor e;
        IControl* knob = c.param == kFxPan ? static_cast<IControl*>(AddPan(e, c.param)) : AddFlat(e, c.param);
        e.Install();
        e.graphics.OpenWindow(nullptr);
        e.Responder().QueueText(c.typed);
        e.graphics.OnMouseDblClick(8, 8, kLeftButton);
        EXPECT_EQ(e.plug.GetParam(c.param)->Value(), c.plain);
        EXPECT_NEAR(knob->GetValue(), e.plug.GetParam(c.param)->ToNormalized(c.plain), 0.005);
        TextTrace trace;
        e.PaintAll();
        ASSERT_EQ(trace.calls.size(), 1u);
        EXPECT_EQ(trace.calls[0].text, c.text);
    }
}

TEST(Knob, ValuePlacements)
{
    // A 64 x 64 knob at (100, 50), text size 11, value shift 3: Y = 50 + 3 - 7 + 32 = 78.
    const IRECT r{100, 50, 164, 114};
    struct Case
    {
        int place;
        IRECT box, area;
        double shiftY;
    } cases[] = {
        {kValueBelow, {100, 121, 164, 136}, {100, 50, 164, 136}, -6.0},
        {kValueAbove, {100, 31, 164, 50}, {100, 31, 164, 114}, 23.0},
        {kValueInside, {116, 78, 148, 93}, r, 0.0},
        {kValueLeft, {36, 78, 100, 93}, {36, 50, 164, 114}, 0.0},
        {kValueRight, {166, 78, 168, 93}, {100, 50, 168, 114}, 0.0},
        {kValueRightLow, {160, 99, 162, 114}, {100, 50, 162, 114}, 0.0},
        {6, {}, r, 0.0},
        {-1, {}, r, 0.0},
    };
    FixtureEditor e;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.place);
        ICairoFlatKnob flat(&e.plug, kFxTime, &e.context, r, kAccent, c.place, 3);
        ICairoPanKnob pan(&e.plug, kFxPan, &e.context, r, kAccent, c.place, 3);
        EXPECT_EQ(flat.ValueBox(), c.box);
        EXPECT_EQ(*flat.GetRECT(), c.area);
        EXPECT_EQ(*flat.GetHitRECT(), c.area);
        EXPECT_EQ(flat.KnobShiftY(), c.shiftY);
        EXPECT_EQ(pan.ValueBox(), c.box);
        EXPECT_EQ(*pan.GetRECT(), c.area);
        EXPECT_EQ(pan.KnobShiftY(), c.shiftY);
    }
    // The editor's knobs: inside, no shift.
    ICairoFlatKnob k60(&e.plug, kFxTime, &e.context, IRECT(10, 20, 70, 80), kAccent, kValueInside, 0);
    EXPECT_EQ(k60.ValueBox(), IRECT(25, 43, 55, 58));
    EXPECT_TRUE(k60.FontLoaded());
}

TEST(Knob, KnobWithoutHeightIsNotMovedByDragOrPress)
{
    // A drag divides by the hit area's height; with none the value must stay, not become
    // +-inf or NaN (which the clamp would turn into 0).
    FixtureEditor e;
    auto* flat = AddFlat(e, kFxPercent, IRECT(0, 20, 64, 20));
    auto* pan = AddPan(e, kFxPan, IRECT(70, 20, 134, 20));
    e.Install();
    pan->TakePlugValue(0.5);
    for (IKnobControl* knob : {static_cast<IKnobControl*>(flat), static_cast<IKnobControl*>(pan)})
    {
        const double before = knob->GetValue();
        e.plug.ClearLog();
        knob->HandlePress(5, 20, &kLeftButton); // outside the value box: resends
        knob->HandleDrag(5, 10, 0, -10, &kLeftButton);
        knob->HandleDrag(5, 10, 0, 0, &kShiftLeft);
        EXPECT_EQ(knob->GetValue(), before);
        const int p = knob->ParamIdx();
        EXPECT_EQ(e.plug.Kinds(),
                  (Calls{"inform " + std::to_string(p), "apply " + std::to_string(p), "inform " + std::to_string(p),
                         "apply " + std::to_string(p), "inform " + std::to_string(p), "apply " + std::to_string(p)}));
        for (const auto& call : e.plug.Log())
        {
            if (call.what == "inform")
            {
                EXPECT_EQ(call.value, before);
            }
        }
    }
}

TEST(Knob, FlatKnobPixelsAtNamedPoints)
{
    // 64-pixel knob centred at (32, 32): value arc and pointer 6 wide at radius 25.4, disc
    // radius 20.6 at half alpha, ring 1 wide at radius 31. Points on radius ~25.5 at the
    // angles named (cairo's: clockwise from the right).
    struct Point
    {
        const char* name;
        int x, y;
    } points[] = {{"180 left", 6, 32},       {"270 up", 32, 6},   {"0 right", 57, 32}, {"135 down-left", 14, 49},
                  {"45 down-right", 49, 49}, {"90 down", 32, 57}, {"disc", 32, 18}};
    // 'A' full accent, '-' black, 'h' half (the disc), 'g' greyed arc (0.6), 'd' greyed disc (0.1).
    struct Case
    {
        double v;
        bool grey;
        const char* expect; // one letter per point above
    } cases[] = {
        {0.0, false, "---A--h"}, // no arc; the pointer down to the left
        {0.5, false, "AA-A--h"}, // arc over the left, the pointer straight up
        {1.0, false, "AAAAA-h"}, // arc all round to the lower right, pointer there
        {1.0, true, "ggggg-d"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.v) + (c.grey ? " greyed" : ""));
        FixtureEditor e(64, 64);
        auto* knob = AddFlat(e, kFxPercent);
        knob->TakePlugValue(c.v);
        knob->SetGrayed(c.grey);
        e.PaintAll();
        for (size_t i = 0; i < 7; ++i)
        {
            const uint32_t px = e.Pixel(points[i].x, points[i].y);
            switch (c.expect[i])
            {
            case 'A': EXPECT_TRUE(PixelNear(px, 255, 205, 67, 2)) << points[i].name; break;
            case '-': EXPECT_TRUE(PixelNear(px, 0, 0, 0, 2)) << points[i].name; break;
            case 'h': EXPECT_TRUE(PixelNear(px, 128, 103, 34, 2)) << points[i].name; break;
            case 'g': EXPECT_TRUE(PixelNear(px, 153, 123, 40, 2)) << points[i].name; break;
            case 'd': EXPECT_TRUE(PixelNear(px, 26, 21, 7, 2)) << points[i].name; break;
            }
        }
        // The thin ring shows at the edge, left half of it in the pixel column 0.
        EXPECT_GT(Editor::Red(e.Pixel(0, 32)), 60);
        // Enabled again, the next paint is at full alpha.
        if (c.grey)
        {
            knob->SetGrayed(false);
            e.PaintAll();
            EXPECT_TRUE(PixelNear(e.Pixel(6, 32), 255, 205, 67, 2));
        }
    }
}

TEST(Knob, PanKnobPixelsHaveNoValueArc)
{
    struct Case
    {
        double v;
        int x, y;       // where the pointer is
        int offX, offY; // a point a flat knob's arc would cover and the pan knob leaves black
    } cases[] = {{0.5, 32, 6, 6, 32}, {0.0, 14, 49, 32, 6}, {1.0, 49, 49, 57, 32}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.v);
        FixtureEditor e(64, 64);
        auto* knob = AddPan(e, kFxPan);
        knob->TakePlugValue(c.v);
        e.PaintAll();
        EXPECT_TRUE(PixelNear(e.Pixel(c.x, c.y), 255, 205, 67, 2));
        EXPECT_TRUE(PixelNear(e.Pixel(c.offX, c.offY), 0, 0, 0, 2));
        EXPECT_TRUE(PixelNear(e.Pixel(32, 18), 128, 103, 34, 2));
    }
}

TEST(Knob, ValueTextIsDrawnInTheBoxWithTheKnobsColour)
{
    FixtureEditor e;
    auto* flat = AddFlat(e, kFxTime);
    auto* pan = AddPan(e, kFxPan, IRECT(70, 0, 130, 60));
    e.Install();
    {
        TextTrace trace;
        e.PaintAll();
        ASSERT_EQ(trace.calls.size(), 2u);
        EXPECT_EQ(trace.calls[0].text, "500ms");
        EXPECT_DOUBLE_EQ(trace.calls[0].size, 64 / 6.0);
        EXPECT_EQ(trace.calls[0].color, kAccent);
        EXPECT_EQ(trace.calls[0].box, kKnobBox);
        EXPECT_EQ(trace.calls[0].hAlign, kTextCenter);
        EXPECT_EQ(trace.calls[0].vAlign, kTextMiddle);
        EXPECT_TRUE(trace.calls[0].hadFont);
        EXPECT_EQ(trace.calls[1].text, "L100"); // never a unit
        EXPECT_EQ(trace.calls[1].size, 10.0);
        EXPECT_EQ(trace.calls[1].box, IRECT(85, 23, 115, 38));
    }
    // Greyed: the text at alpha 128.
    flat->SetGrayed(true);
    pan->SetGrayed(true);
    TextTrace trace;
    e.PaintAll();
    ASSERT_EQ(trace.calls.size(), 2u);
    EXPECT_EQ(trace.calls[0].color, IColor(128, 255, 205, 67));
    EXPECT_EQ(trace.calls[1].color, IColor(128, 255, 205, 67));
}

TEST(Knob, PanTextOfEveryWholePanValue)
{
    FixtureEditor e;
    auto* knob = AddPan(e, kFxPan);
    const IParam* pan = e.plug.GetParam(kFxPan);
    for (int p = -100; p <= 100; ++p)
    {
        knob->TakePlugValue(pan->ToNormalized(p));
        e.PaintAll();
        OVELLE_GCC_FALSE_ALARMS_OFF
        const std::string expected = p < 0 ? "L" + std::to_string(-p) : p == 0 ? "C" : "R" + std::to_string(p);
        OVELLE_GCC_FALSE_ALARMS_ON
        EXPECT_EQ(knob->ValueText(), expected) << p;
    }
    // From the control's value, not the parameter's.
    knob->TakePlugValue(0.25);
    e.PaintAll();
    EXPECT_EQ(knob->ValueText(), "L50");
    EXPECT_EQ(PanText(0.75), "R50");
}
