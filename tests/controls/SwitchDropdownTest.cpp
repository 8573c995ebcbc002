// The switch and the drop-down selector through the kit's mouse dispatch, and their drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/ICairoDropdown.h"
#include "controls/ICairoSwitch.h"
#include "tests/controls/InputControlsFixture.h"

namespace
{

const IColor kAccent{255, 255, 205, 67};
using Calls = std::vector<std::string>;

} // namespace

TEST(Switch, PressTogglesAndSendsTheValue)
{
    struct Case
    {
        double before, after;
        double plain; // the bool parameter afterwards
    } cases[] = {
        {0.0, 1.0, 1.0},    {1.0, 0.0, 0.0}, {0.3, 0.0, 0.0}, // anything above 0.001 switches off
        {0.0005, 1.0, 1.0},                                   // v + 1 clamped to 1
        {0.001, 1.0, 1.0},
    };
    for (const IMouseState& mod : {kLeftButton, kRightButton, kAltLeft, kMiddleButton})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.before);
            FixtureEditor e;
            auto* sw = e.Add(new ICairoSwitch(&e.plug, kFxFlag, &e.context, IRECT(10, 10, 26, 38), kAccent));
            sw->TakePlugValue(c.before);
            e.Click(15, 20, mod);
            EXPECT_EQ(sw->GetValue(), c.after);
            EXPECT_EQ(e.plug.GetParam(kFxFlag)->Value(), c.plain);
            EXPECT_EQ(e.plug.Kinds(), (Calls{"begin 4", "inform 4", "apply 4", "end 4"}));
            EXPECT_EQ(e.plug.Log()[1].value, c.after);
        }
    }
}

TEST(Switch, DoubleClickTogglesThenRestoresTheResetValue)
{
    FixtureEditor e;
    auto* sw = e.Add(new ICairoSwitch(&e.plug, kFxFlag, &e.context, IRECT(10, 10, 26, 38), kAccent));
    e.Install();
    e.graphics.OnMouseDown(15, 20, kLeftButton);
    e.graphics.OnMouseUp(15, 20, kLeftButton);
    e.graphics.OnMouseDblClick(15, 20, kLeftButton);
    e.graphics.OnMouseUp(15, 20, kLeftButton);
    EXPECT_EQ(sw->GetValue(), 0.0);
    EXPECT_EQ(e.plug.GetParam(kFxFlag)->Value(), 0.0);
    // The double click sends without an edit of its own.
    EXPECT_EQ(e.plug.Kinds(), (Calls{"begin 4", "inform 4", "apply 4", "end 4", "inform 4", "apply 4"}));
}

TEST(Switch, RingAndDisc)
{
    // 40 wide: line width 4, ring radius 16 (14 to 18), disc radius 12, centred at (20, 30).
    struct Case
    {
        double v;
        bool disc;
    } cases[] = {{0.0, false}, {1.0, true}, {0.3, true}}; // any value above 0 shows the disc
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.v);
        FixtureEditor e(40, 60);
        auto* sw = e.Add(new ICairoSwitch(&e.plug, kFxFlag, &e.context, IRECT(0, 10, 40, 50), kAccent));
        sw->TakePlugValue(c.v);
        e.PaintAll();
        EXPECT_TRUE(PixelNear(e.Pixel(35, 30), 255, 205, 67)); // ring, right
        EXPECT_TRUE(PixelNear(e.Pixel(20, 45), 255, 205, 67)); // ring, bottom
        EXPECT_TRUE(PixelNear(e.Pixel(32, 30), 0, 0, 0));      // between disc and ring
        if (c.disc)
            EXPECT_TRUE(PixelNear(e.Pixel(25, 30), 255, 205, 67));
        else
            EXPECT_TRUE(PixelNear(e.Pixel(25, 30), 0, 0, 0));
    }

    // Narrower than 10 pixels: no ring, a disc of half the width. 16 x 28: radii 7 and 6,
    // centred 14 below the top.
    FixtureEditor e(40, 60);
    auto* narrow = e.Add(new ICairoSwitch(&e.plug, kFxFlag, &e.context, IRECT(0, 0, 8, 8), kAccent));
    auto* small = e.Add(new ICairoSwitch(&e.plug, kFxFlag, &e.context, IRECT(20, 10, 36, 38), kAccent));
    narrow->TakePlugValue(0.0);
    small->TakePlugValue(0.0);
    e.PaintAll();
    EXPECT_EQ(e.CountNonBlack(IRECT(0, 0, 8, 8)), 0);
    EXPECT_TRUE(PixelNear(e.Pixel(28, 24), 0, 0, 0)); // centre empty when off
    EXPECT_GT(Editor::Red(e.Pixel(21, 24)), 100);     // the ring at radius 7
    narrow->TakePlugValue(1.0);
    small->TakePlugValue(1.0);
    e.PaintAll();
    EXPECT_TRUE(PixelNear(e.Pixel(4, 4), 255, 205, 67));
    EXPECT_TRUE(PixelNear(e.Pixel(0, 4), 255, 205, 67, 80)); // radius 4 reaches the edge
    EXPECT_TRUE(PixelNear(e.Pixel(28, 24), 255, 205, 67));
}

TEST(Dropdown, PopupListsTheValueTextsInValueOrderWithTheCurrentTicked)
{
    FixtureEditor e;
    auto* dd = e.Add(new ICairoDropdown(&e.plug, &e.context, IRECT(10, 10, 90, 30), kFxWave, kAccent));
    e.Install();
    e.graphics.OpenWindow(nullptr);
    e.plug.GetParam(kFxWave)->SetClamped(3.0); // Saw, set elsewhere
    dd->TakePlugValue(1.0);
    e.Click(20, 20, kLeftButton);
    auto popups = e.Responder().Popups();
    ASSERT_EQ(popups.size(), 1u);
    // The parameter lists Saw before Square; the menu is in value order.
    EXPECT_EQ(popups[0].entries, (std::vector<std::string>{"Sine", "Triangle", "Square", "Saw"}));
    EXPECT_EQ(popups[0].flags, (std::vector<int>{0, 0, 0, IPopupMenu::kEntryChecked}));
    EXPECT_EQ(popups[0].anchor, IRECT(10, 10, 90, 30));
    EXPECT_EQ(e.plug.Kinds(), (Calls{"begin 3", "end 3"})); // dismissed: nothing sent
}

TEST(Dropdown, PicksAndWhatTheyCall)
{
    struct Case
    {
        IMouseState mod;
        bool doubleClick;
        int pick; // -1 dismisses
        double plain;
        Calls calls;
    } cases[] = {
        {kLeftButton, false, 3, 3.0, {"begin 3", "inform 3", "apply 3", "end 3"}},
        {kRightButton, false, 2, 2.0, {"begin 3", "inform 3", "apply 3", "end 3"}},
        {kLeftButton, false, 0, 0.0, {"begin 3", "end 3"}}, // the ticked entry: nothing
        {kLeftButton, false, -1, 0.0, {"begin 3", "end 3"}},
        {kMiddleButton, false, 3, 0.0, {"begin 3", "end 3"}}, // no button flag: no popup
        {kLeftButton, true, 1, 1.0, {"inform 3", "apply 3"}}, // a double click opens it too
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pick);
        FixtureEditor e;
        auto* dd = e.Add(new ICairoDropdown(&e.plug, &e.context, IRECT(10, 10, 90, 30), kFxWave, kAccent));
        e.Install();
        e.graphics.OpenWindow(nullptr);
        if (c.pick >= 0)
            e.Responder().QueuePopupPick(c.pick);
        else
            e.Responder().QueuePopupDismiss();
        if (c.doubleClick)
            e.graphics.OnMouseDblClick(20, 20, c.mod);
        else
            e.Click(20, 20, c.mod);
        EXPECT_EQ(e.plug.GetParam(kFxWave)->Value(), c.plain);
        EXPECT_EQ(dd->GetValue(), e.plug.GetParam(kFxWave)->ToNormalized(c.plain));
        EXPECT_EQ(e.plug.Kinds(), c.calls);
        e.PaintAll();
        const char* names[] = {"Sine", "Triangle", "Square", "Saw"};
        EXPECT_EQ(dd->ValueText(), names[int(c.plain)]);
    }
}

TEST(Dropdown, ShowsTheParametersOwnValueText)
{
    FixtureEditor e;
    auto* wave = e.Add(new ICairoDropdown(&e.plug, &e.context, IRECT(0, 0, 80, 20), kFxWave, kAccent));
    auto* sync = e.Add(new ICairoDropdown(&e.plug, &e.context, IRECT(0, 30, 80, 50), kFxSync, kAccent));
    auto* bits = e.Add(new ICairoDropdown(&e.plug, &e.context, IRECT(0, 60, 80, 80), kFxBits, kAccent));
    auto* time = e.Add(new ICairoDropdown(&e.plug, &e.context, IRECT(0, 90, 80, 110), kFxTime, kAccent));
    e.Install();
    // Written straight into the parameters: the drop-downs' own values are not consulted.
    e.plug.GetParam(kFxWave)->SetClamped(3.0);
    e.plug.GetParam(kFxSync)->SetClamped(9.3);
    e.plug.GetParam(kFxBits)->SetClamped(3.0);
    TextTrace trace;
    e.PaintAll();
    EXPECT_EQ(wave->ValueText(), "Saw");
    EXPECT_EQ(sync->ValueText(), "- 16 -");
    EXPECT_EQ(bits->ValueText(), "8");
    EXPECT_EQ(time->ValueText(), "500ms");
    ASSERT_EQ(trace.calls.size(), 4u);
    EXPECT_EQ(trace.calls[0].size, 10.0);
    EXPECT_EQ(trace.calls[0].box, IRECT(0, 0, 80, 20));
    EXPECT_EQ(trace.calls[0].color, kAccent);
    EXPECT_EQ(trace.calls[0].hAlign, kTextCenter);
    EXPECT_EQ(trace.calls[0].vAlign, kTextMiddle);
    EXPECT_TRUE(trace.calls[0].hadFont);

    // A parameter without value texts gets the kit's text entry instead of a popup.
    e.graphics.OpenWindow(nullptr);
    e.Responder().QueueText("1000");
    e.Click(40, 100, kLeftButton);
    EXPECT_TRUE(e.Responder().Popups().empty());
    ASSERT_EQ(e.Responder().TextEntries().size(), 1u);
    EXPECT_EQ(e.Responder().TextEntries()[0].box, IRECT(0, 90, 80, 110));
    EXPECT_EQ(e.plug.GetParam(kFxTime)->Value(), 1000.0);
}

TEST(Dropdown, OutlineOnlyFromTwelvePixelsHigh)
{
    struct Case
    {
        int h;
        int minRed; // red of the left edge's middle pixel, away from the text
        int maxRed;
    } cases[] = {{11, 0, 0}, {12, 100, 160}, {24, 250, 255}}; // line 0, 1 (half shows), 2 (1 shows)
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.h);
        FixtureEditor e(100, 40);
        e.Add(new ICairoDropdown(&e.plug, &e.context, IRECT(0, 0, 100, c.h), kFxWave, kAccent));
        e.Install();
        e.PaintAll();
        const int red = Editor::Red(e.Pixel(0, c.h / 2));
        EXPECT_GE(red, c.minRed);
        EXPECT_LE(red, c.maxRed);
        EXPECT_GT(e.CountNonBlack(IRECT(30, 0, 70, c.h)), 0); // the text is always there
    }
}
