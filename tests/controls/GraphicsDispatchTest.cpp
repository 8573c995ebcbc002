/*
 * Checks how IGraphics routes mouse events, values, paint ticks, greying, prompts and file dialogs
 * to controls and to the plug-in. Probe records every event that reaches it into an optional
 * shared log as "name:event" and counts its paints, while still forwarding most events to the
 * kit's base handlers, so the default behaviour under test still happens. RecordingPlug logs the
 * begin, set and end notifications the kit sends for a parameter and keeps each value set from the
 * GUI before passing it on. Each test builds its own Editor, so no state carries between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "controls/ICairoBarMeterVert.h"
#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoLabel.h"
#include "controls/ICairoOscilloscope.h"
#include "platform/iplug/IKnobControl.h"
#include "platform/iplug/IPlugBase.h"
#include "tests/controls/ControlsTestSupport.h"

namespace
{

const IColor kDark{255, 40, 40, 40};

// A control that records what reaches it.
struct Probe : IKnobControl
{
    // A parameter of -1 leaves the probe unbound; a null events vector turns logging off.
    Probe(IPlugBase* plug, IRECT r, int param = -1, std::vector<std::string>* events = nullptr, const char* label = "")
        : IKnobControl(plug, r, param), log(events), name(label)
    {
    }
    void Note(const std::string& what)
    {
        // Entries take the form "name:event", so one vector can interleave several probes.
        if (log)
            log->push_back(name + ":" + what);
    }
    bool Paint(IGraphics*) override
    {
        // Counts paints so the tick tests can tell which controls were repainted.
        ++paints;
        return true;
    }
    void HandlePress(int x, int y, const IMouseState* m) override
    {
        Note("press " + std::to_string(x) + "," + std::to_string(y));
        // Forwards to the kit so the default press handling still happens after the record.
        IControl::HandlePress(x, y, m);
    }
    // Release is only recorded, not forwarded.
    void HandleRelease(int, int, const IMouseState*) override { Note("release"); }
    void HandleDrag(int x, int y, int dX, int dY, const IMouseState* m) override
    {
        Note("drag " + std::to_string(dX) + "," + std::to_string(dY));
        // Forwarding to the knob base is what turns the drag into a value change, as the gearing
        // test measures.
        IKnobControl::HandleDrag(x, y, dX, dY, m);
    }
    void HandleDoubleClick(int x, int y, const IMouseState* m) override
    {
        Note("double");
        // The base double-click restores the reset value, as the reset-value test checks.
        IControl::HandleDoubleClick(x, y, m);
    }
    void HandleWheel(int x, int y, const IMouseState* m, int d) override
    {
        Note("wheel " + std::to_string(d));
        IKnobControl::HandleWheel(x, y, m, d);
    }
    // Prompts are blocked while mNoPrompt is set, so the prompt tests clear it first.
    void SetNoPrompt(bool b) { mNoPrompt = b; }
    // Writes the stored value directly, skipping TakePlugValue's refusal of non-finite values, so
    // NaN and out-of-range numbers can reach the clamp.
    void ForceValue(double v) { mNormValue.store(v); }

    std::vector<std::string>* log;
    std::string name;
    int paints = 0;
};

// A plug-in base with two parameters that records what the kit tells it.
struct RecordingPlug : IPlugBase
{
    RecordingPlug() : IPlugBase(2, "1-1", 1, "Test", "Test", "Maker", 0x10000, 1, 2, 0, false, false, false)
    {
        // Default 0 dB in -30..6, which normalizes to 30 / 36.
        GetParam(0)->DefineDouble("Gain", "dB", "", 0.0, -30.0, 6.0, 0.1, 1.0);
        // Default 0 of 4, so index 0 ("Sine") starts checked.
        GetParam(1)->DefineEnum("Wave", 0, 4, "", "");
        const char* texts[] = {"Sine", "Triangle", "Square", "Saw"};
        for (int k = 0; k < 4; ++k)
            GetParam(1)->AddValueText(k, texts[k]);
    }
    void BeginInformHostOfParamChange(int idx) override { log.push_back("begin " + std::to_string(idx)); }
    void EndInformHostOfParamChange(int idx) override { log.push_back("end " + std::to_string(idx)); }
    void SetParameterFromGUI(int idx, double n) override
    {
        log.push_back("set " + std::to_string(idx));
        values.push_back(n);
        // The base call goes after the record, so the parameter's value also changes, as the
        // prompt tests read back.
        IPlugBase::SetParameterFromGUI(idx, n);
    }
    std::vector<std::string> log;
    std::vector<double> values;
};

// Fields as used here: left button, right button, Shift, Control, then one more left false
// everywhere.
const IMouseState kLeft{true, false, false, false, false};
const IMouseState kRight{false, true, false, false, false};

} // namespace

// Indices follow attach order: panel 0, lower 1, upper 2, scope 3, meter 4.
TEST(Dispatch, PressGoesToTheLastAttachedControlUnderThePointer)
{
    Editor editor(100, 100);
    std::vector<std::string> log;
    editor.Add(new ICairoGradientBkg(nullptr, &editor.context, IRECT(0, 0, 100, 100), kDark, false, false));
    auto* lower = editor.Add(new Probe(nullptr, IRECT(10, 10, 50, 50), -1, &log, "lower"));
    auto* upper = editor.Add(new Probe(nullptr, IRECT(30, 30, 70, 70), -1, &log, "upper"));
    // Scopes and meters over everything are never hit.
    editor.Add(new ICairoOscilloscope(nullptr, &editor.context, IRECT(0, 0, 100, 100), kDark, -36.0, true));
    editor.Add(new ICairoBarMeterVert(nullptr, &editor.context, IRECT(0, 0, 100, 100)));

    // Rectangles include their left and top edges and exclude their right and bottom edges, so
    // (70, 50) misses upper and (50, 20) misses lower.
    struct Case
    {
        int x, y, idx;
    } cases[] = {
        {40, 40, 2},                           // overlap: the later one
        {20, 20, 1}, {69, 69, 2}, {70, 50, 0}, // right edge of upper: outside it, falls to the panel
        {50, 69, 2}, {45, 70, 0},              // bottom edge
        {49, 20, 1}, {50, 20, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor.graphics.GetMouseControlIdx(c.x, c.y), c.idx) << c.x << "," << c.y;
    // (100, 100) is outside every control, the full-size panel included, because right and bottom
    // edges are excluded.
    EXPECT_EQ(editor.graphics.GetMouseControlIdx(100, 100), -1);

    upper->SetGrayed(true);
    // A greyed control is skipped by hit-testing, so the lower probe beneath it is found.
    EXPECT_EQ(editor.graphics.GetMouseControlIdx(40, 40), 1); // greyed: falls through
    upper->SetGrayed(false);
    upper->SetHidden(true);
    EXPECT_EQ(editor.graphics.GetMouseControlIdx(40, 40), 1);
    lower->SetHidden(true);
    // With both probes hidden, only the panel is left under the point.
    EXPECT_EQ(editor.graphics.GetMouseControlIdx(40, 40), 0);

    // A click on the panel alone changes nothing and sends nothing.
    editor.graphics.OnMouseDown(90, 90, kLeft);
    // The panel is not a Probe, so the log stays empty if the kit sends no event to a probe.
    editor.graphics.OnMouseUp(90, 90, kLeft);
    EXPECT_TRUE(log.empty());
}

TEST(Dispatch, DragReleaseWheelAndDoubleClickReachTheRightControl)
{
    Editor editor(100, 100);
    std::vector<std::string> log;
    auto* a = editor.Add(new Probe(nullptr, IRECT(0, 0, 50, 64), -1, &log, "a"));
    editor.Add(new Probe(nullptr, IRECT(50, 0, 100, 64), -1, &log, "b"));

    IGraphics& g = editor.graphics;
    g.OnMouseDown(10, 40, kLeft);
    // A drag to the pressed point has zero delta, so nothing is logged.
    g.OnMouseDrag(10, 40, kLeft); // no movement: nothing
    // Deltas run from the last pointer position: 12 - 10 = 2 and 24 - 40 = -16.
    g.OnMouseDrag(12, 24, kLeft);
    // Measured from the previous drag: 80 - 12 = 68 and 8 - 24 = -16.
    g.OnMouseDrag(80, 8, kLeft); // still the captured control, even over b
    g.OnMouseWheel(80, 8, kLeft, 2);
    g.OnMouseUp(80, 8, kLeft);
    // After the release nothing is captured, so the wheel goes to b, which lies under x = 80.
    g.OnMouseWheel(80, 8, kLeft, -1); // nothing captured: the control under the pointer
    // (20, 20) lies in a; the value checked afterwards still equals the drag and wheel sum.
    g.OnMouseDblClick(20, 20, kLeft);
    g.OnMouseUp(20, 20, kLeft);
    std::vector<std::string> expected = {"a:press 10,40", "a:drag 2,-16", "a:drag 68,-16", "a:wheel 2",
                                         "a:release",     "b:wheel -1",   "a:double",      "a:release"};
    EXPECT_EQ(log, expected);
    // Two drags up of 16 pixels on a 64-pixel knob: 2 x 16 / 64 / 4, then two wheel steps.
    EXPECT_NEAR(a->GetValue(), 0.125 + 0.02, 1e-12);
}

TEST(Dispatch, HostEditBracketsThePressOfABoundControl)
{
    RecordingPlug plug;
    Editor editor(100, 100, &plug);
    auto* knob = editor.Add(new Probe(&plug, IRECT(0, 0, 50, 64), 0));
    // This probe keeps the default parameter of -1.
    editor.Add(new Probe(&plug, IRECT(50, 0, 100, 64)));
    // Starts the knob at the parameter's normalized default so the set value is measured from
    // there.
    knob->TakePlugValue(plug.GetParam(0)->NormalizedValue());

    IGraphics& g = editor.graphics;
    g.OnMouseDown(10, 40, kLeft);
    // The drag is 8 - 40 = -32 pixels, half the knob's 64-pixel height.
    g.OnMouseDrag(10, 8, kLeft);
    g.OnMouseUp(10, 8, kLeft);
    g.OnMouseDown(60, 10, kLeft); // unbound: no edit
    g.OnMouseUp(60, 10, kLeft);
    // One press, drag and release of a bound control gives exactly one set, bracketed by begin and
    // end.
    std::vector<std::string> expected = {"begin 0", "set 0", "end 0"};
    EXPECT_EQ(plug.log, expected);
    // 32 pixels up on 64: +0.125 of the range, from the default (30 / 36).
    EXPECT_NEAR(plug.values.at(0), 30.0 / 36.0 + 0.125, 1e-12);
}

TEST(ControlValue, FirstPushedValueBecomesTheResetValueAndDoubleClickRestoresIt)
{
    Editor editor(100, 100);
    auto* p = editor.Add(new Probe(nullptr, IRECT(0, 0, 50, 50), 3));
    auto* twin = editor.Add(new Probe(nullptr, IRECT(50, 0, 100, 50), 3));
    // Before any push the reset value reads -1.
    EXPECT_EQ(p->GetResetValue(), -1.0);
    // Only the first push for parameter 3 sets the reset value; the later push to 0.9 leaves it at
    // 0.4.
    editor.graphics.PushValueToControls(3, true, 0.4);
    EXPECT_EQ(p->GetResetValue(), 0.4);
    EXPECT_EQ(p->GetValue(), 0.4);
    editor.graphics.PushValueToControls(3, true, 0.9);
    EXPECT_EQ(p->GetValue(), 0.9);
    EXPECT_EQ(p->GetResetValue(), 0.4);
    // (10, 10) hits p; the restored value then reaches twin because both are bound to parameter 3.
    editor.graphics.OnMouseDblClick(10, 10, kLeft);
    EXPECT_EQ(p->GetValue(), 0.4);
    EXPECT_EQ(twin->GetValue(), 0.4); // pushed to the other control of the parameter
}

TEST(ControlValue, NonFiniteValuesAreRefusedAndTheClampCatchesNaN)
{
    Editor editor(100, 100);
    // Bound to parameter 1 so the pushes below also have a second control to reach.
    auto* p = editor.Add(new Probe(nullptr, IRECT(0, 0, 50, 50), 1));
    editor.Add(new Probe(nullptr, IRECT(50, 0, 100, 50), 1));
    // A finite starting value that each refused call must leave in place.
    p->TakePlugValue(0.3);
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
    {
        p->TakePlugValue(v);
        p->TakeUserValue(v);
        EXPECT_EQ(p->GetValue(), 0.3);
        // The push path refuses the same values as the direct calls.
        editor.graphics.PushValueToControls(1, true, v);
        EXPECT_EQ(p->GetValue(), 0.3);
    }
    // Values out of range are clamped; NaN lands on the low limit.
    struct Case
    {
        double in, out;
    } cases[] = {{1.5, 1.0}, {-0.5, 0.0}, {0.25, 0.25}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const Case& c : cases)
    {
        p->ForceValue(c.in);
        // Each case reads the value after this call, so the clamp has been applied by then.
        p->MarkChanged(false);
        EXPECT_EQ(p->GetValue(), c.out) << c.in;
    }
}

TEST(PaintTick, RepaintsExactlyTheControlsMeetingTheFlaggedArea)
{
    Editor editor(100, 100);
    // a and overA overlap in 10..20 by 10..20; b touches neither; the hidden probe covers the
    // whole view.
    auto* a = editor.Add(new Probe(nullptr, IRECT(0, 0, 20, 20)));
    auto* b = editor.Add(new Probe(nullptr, IRECT(40, 0, 60, 20)));
    auto* overA = editor.Add(new Probe(nullptr, IRECT(10, 10, 30, 30)));
    auto* hidden = editor.Add(new Probe(nullptr, IRECT(0, 0, 100, 100)));
    hidden->SetHidden(true);
    IGraphics& g = editor.graphics;

    auto counts = [&] { return std::vector<int>{a->paints, b->paints, overA->paints, hidden->paints}; };
    EXPECT_TRUE(g.OnTimerTick()); // everything starts flagged
    // The hidden probe is never painted, even though it starts flagged.
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1, 0}));
    // The hidden control's own repaint request keeps one more tick going.
    EXPECT_TRUE(g.OnTimerTick());
    // A tick with nothing flagged paints nothing and returns false.
    EXPECT_FALSE(g.OnTimerTick());
    for (Probe* p : {a, b, overA, hidden})
        p->paints = 0;

    // A pushed value paints on two consecutive ticks, with whatever meets its rectangle.
    a->TakePlugValue(0.1);
    // Two pushes before the next tick still make only the two ticks shown below.
    a->TakePlugValue(0.2);
    EXPECT_TRUE(g.OnTimerTick());
    EXPECT_TRUE(g.OnTimerTick());
    EXPECT_FALSE(g.OnTimerTick());
    // overA is repainted with a because their rectangles meet; b, apart from a, stays at 0.
    EXPECT_EQ(counts(), (std::vector<int>{2, 0, 2, 0}));

    // MarkAllChanged: everything visible, twice.
    g.MarkAllChanged();
    // Ticks until nothing is flagged; each visible control gains two paints (a 2 to 4, b 0 to 2,
    // overA 2 to 4).
    while (g.OnTimerTick())
    {
    }
    EXPECT_EQ(counts(), (std::vector<int>{4, 2, 4, 0}));
    // Even hidden, the probe's pending repaint has been cleared.
    EXPECT_FALSE(hidden->NeedsPaint());
}

TEST(PaintTick, GreyingAParameterDimsItsControlsAndStopsTheirMouse)
{
    Editor editor(100, 100);
    auto* a = editor.Add(new Probe(nullptr, IRECT(0, 0, 50, 50), 5));
    auto* b = editor.Add(new Probe(nullptr, IRECT(50, 0, 100, 50), 6));
    // Drains the initial flags so a's count starts from a settled state.
    while (editor.graphics.OnTimerTick())
    {
    }
    a->paints = 0;
    // Greys only the controls bound to parameter 5, leaving b on parameter 6 alone.
    editor.graphics.SetGrayedForParam(5, true);
    EXPECT_TRUE(a->IsGrayed());
    EXPECT_FALSE(b->IsGrayed());
    EXPECT_EQ(a->BlendWeight(), 0.25);
    // Nothing but a lies under (10, 10), so once it is greyed no control is hit.
    EXPECT_EQ(editor.graphics.GetMouseControlIdx(10, 10), -1);
    EXPECT_TRUE(editor.graphics.OnTimerTick());
    EXPECT_EQ(a->paints, 1); // greyed controls are still painted
    editor.graphics.SetGrayedForParam(5, false);
    // Ungreying makes a hittable again.
    EXPECT_EQ(editor.graphics.GetMouseControlIdx(10, 10), 0);
}

TEST(KitPrompt, EnumeratedParameterOpensAPopupOfItsValueTexts)
{
    RecordingPlug plug;
    Editor editor(100, 100, &plug);
    auto* p = editor.Add(new Probe(&plug, IRECT(0, 0, 50, 20), 1));
    // Prompts are blocked by default, so this one is allowed first.
    p->SetNoPrompt(false);
    p->TakePlugValue(plug.GetParam(1)->NormalizedValue());
    IGraphics& g = editor.graphics;

    // Without an open view nothing is shown.
    p->PromptForValue();
    // Checked before OpenWindow, when no view is open.
    EXPECT_TRUE(g.Responder().Popups().empty());

    g.OpenWindow(nullptr);
    // Index 3 is "Saw", the last of four values, so the control's normalized value becomes 1.0 and
    // the plain value 3.
    g.Responder().QueuePopupPick(3);
    g.OnMouseDown(10, 10, kRight); // the kit's default: a right press prompts
    g.OnMouseUp(10, 10, kRight);
    auto popups = g.Responder().Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].entries, (std::vector<std::string>{"Sine", "Triangle", "Square", "Saw"}));
    // Only the current value, 0 ("Sine"), is checked.
    EXPECT_EQ(popups[0].flags, (std::vector<int>{IPopupMenu::kEntryChecked, 0, 0, 0}));
    // The popup is anchored to the control's rectangle.
    EXPECT_EQ(popups[0].anchor, IRECT(0, 0, 50, 20));
    EXPECT_EQ(p->GetValue(), 1.0);
    EXPECT_EQ(plug.GetParam(1)->Value(), 3.0);
    EXPECT_EQ(plug.log, (std::vector<std::string>{"begin 1", "set 1", "end 1"}));

    // Dismissed (empty queue): nothing changes.
    p->PromptForValue();
    // The dismissed popup is still recorded, but the parameter keeps 3 and no further value is
    // set.
    EXPECT_EQ(g.Responder().Popups().size(), 2u);
    EXPECT_EQ(plug.GetParam(1)->Value(), 3.0);
    EXPECT_EQ(plug.values.size(), 1u);
}

TEST(KitPrompt, OtherParametersOpenATextEntryReadingTheLeadingNumber)
{
    RecordingPlug plug;
    Editor editor(100, 100, &plug);
    auto* p = editor.Add(new Probe(&plug, IRECT(0, 0, 50, 20), 0));
    p->TakePlugValue(plug.GetParam(0)->NormalizedValue());
    IGraphics& g = editor.graphics;
    g.OpenWindow(nullptr);

    // Blocked while mNoPrompt is set (the kit default).
    p->PromptForValue();
    // The entry below starts empty because the prompt was blocked here.
    EXPECT_TRUE(g.Responder().TextEntries().empty());

    p->SetNoPrompt(false);
    struct Case
    {
        const char* typed;
        double value; // plain dB after the clamp into -30..6
    } cases[] = {{"-12.5dB", -12.5}, {"20000", 6.0}, {"abc", 0.0}, {"-1234567890", -30.0}};
    for (const Case& c : cases)
    {
        g.Responder().QueueText(c.typed);
        p->PromptForValueAt(IRECT(5, 5, 45, 15));
        EXPECT_NEAR(plug.GetParam(0)->Value(), c.value, 1e-9) << c.typed;
    }
    auto entries = g.Responder().TextEntries();
    ASSERT_EQ(entries.size(), 4u);
    // The first box is prefilled with the current value, 0 dB, shown as "0.0".
    EXPECT_EQ(entries[0].prefill, "0.0");
    EXPECT_EQ(entries[0].box, IRECT(5, 5, 45, 15));
    EXPECT_EQ(entries[0].maxChars, 7);

    // A cancelled entry leaves the last value, -30 from the previous case.
    g.Responder().QueueTextCancel();
    p->PromptForValue();
    EXPECT_NEAR(plug.GetParam(0)->Value(), -30.0, 1e-9);
}

TEST(KitPrompt, FileDialogStartsOnTheDesktopAndRemembersTheFolder)
{
    Editor editor(10, 10);
    IGraphics& g = editor.graphics;
    std::string file = "Default";
    std::string folder;
    // Without a view, as a popup, the dialog is cancelled and asks nobody.
    g.Responder().QueueFile("/tmp/presets/Slap Back");
    // The queued file is not used up here, so the later request picks it up.
    EXPECT_FALSE(g.AskForFile(&file, 1, &folder, "fxp"));
    EXPECT_EQ(file, "");
    EXPECT_EQ(folder, "");
    EXPECT_TRUE(g.Responder().Files().empty());

    g.OpenWindow(nullptr);
    file = "Default";
    // The queued path gains the ".fxp" extension, and the folder keeps the path up to and
    // including the last slash.
    EXPECT_TRUE(g.AskForFile(&file, 1, &folder, "fxp"));
    EXPECT_EQ(file, "/tmp/presets/Slap Back.fxp");
    EXPECT_EQ(folder, "/tmp/presets/");
    auto files = g.Responder().Files();
    ASSERT_EQ(files.size(), 1u);
    // The dialog is offered the file string passed in, "Default".
    EXPECT_EQ(files[0].proposedName, "Default");
    // The folder was still empty when asked, so the dialog starts in a Desktop folder.
    EXPECT_NE(files[0].folder.find("/Desktop/"), std::string::npos);

    file = "x";
    // A cancel clears the file but keeps the folder remembered from the last pick.
    EXPECT_FALSE(g.AskForFile(&file, 0, &folder, "fxp")); // empty queue: cancelled
    EXPECT_EQ(file, "");
    EXPECT_EQ(folder, "/tmp/presets/");
}

TEST(Graphics, ItsBitmapMakesAPngOfItsSize)
{
    Editor editor(30, 20);
    editor.Add(new ICairoGradientBkg(nullptr, &editor.context, IRECT(0, 0, 30, 20), kDark, false, false));
    editor.graphics.OnTimerTick();
    std::string path = OVELLE_BINARY_DIR "/graphics_png_test.png";
    ASSERT_TRUE(editor.WritePng(path));
    cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), 30);
    EXPECT_EQ(cairo_image_surface_get_height(back), 20);
    cairo_surface_destroy(back);
    // A path in a folder that does not exist makes WritePng report failure.
    EXPECT_FALSE(editor.WritePng("/nonexistent-folder/x.png"));
}

TEST(KnobBase, DragAndWheelGearing)
{
    // One hit-area height up = 1 / 4 of the range (1 / 40 with Shift or Control);
    // a wheel step = 0.01 (0.001 with Shift or Control).
    const IMouseState plain{}, shift{true, false, true, false, false}, control{true, false, false, true, false};
    struct Case
    {
        IMouseState mod;
        int dY, wheel;
        double change;
    } cases[] = {
        {plain, -64, 0, 0.25}, {shift, -64, 0, 0.025}, {control, -64, 0, 0.025}, {plain, 32, 0, -0.125},
        {plain, 0, 1, 0.01},   {shift, 0, 3, 0.003},   {control, 0, -2, -0.002}, {plain, -640, 0, 0.5}, // stops at 1
    };
    for (const Case& c : cases)
    {
        // A fresh knob for each case, so changes do not add up.
        Probe knob(nullptr, IRECT(0, 0, 64, 64));
        knob.ForceValue(0.5);
        if (c.dY)
            knob.IKnobControl::HandleDrag(0, 0, 0, c.dY, &c.mod);
        if (c.wheel)
            knob.IKnobControl::HandleWheel(0, 0, &c.mod, c.wheel);
        EXPECT_NEAR(knob.GetValue(), 0.5 + c.change, 1e-12) << c.dY << " " << c.wheel;
    }
}

// A control that leaves the shared context broken, as an invalid draw would.
struct Breaker : IControl
{
    Breaker(ycairo_context* c, IRECT r) : IControl(nullptr, r), context(c) {}
    bool Paint(IGraphics*) override
    {
        // A restore without a matching save puts the cairo context into an error state.
        cairo_restore(context->GetCairo());
        return true;
    }
    ycairo_context* context;
};

TEST(PaintTick, AContextLeftBrokenByAPaintIsRebuiltForTheNextOne)
{
    Editor editor(60, 20);
    auto* breaker = editor.Add(new Breaker(&editor.context, IRECT(0, 0, 10, 20)));
    editor.Add(new ICairoGradientBkg(nullptr, &editor.context, IRECT(20, 0, 60, 20), kDark, false, false));
    editor.graphics.OnTimerTick();
    // Success after the tick shows the kit rebuilt the context after the breaking paint.
    EXPECT_EQ(cairo_status(editor.context.GetCairo()), CAIRO_STATUS_SUCCESS);
    // Hiding the breaker lets the next tick paint only the background, on the rebuilt context.
    breaker->SetHidden(true);
    editor.graphics.MarkAllChanged();
    editor.graphics.OnTimerTick();
    // A pixel in the background's rectangle must match the expected colour after the rebuild.
    EXPECT_TRUE(PixelNear(editor.Pixel(40, 0), 60, 60, 60));
}
