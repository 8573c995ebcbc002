// The view in an X11 window, under an Xvfb of the test's own, driven by XTest: what the
// mouse and keys do to the controls and the plug-in, the modal popup, value field and file
// field, and what the window shows.
#include "platform/common/CompilerQuirks.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/ICairoDropdown.h"
#include "controls/ICairoFlatKnob.h"
#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoLabel.h"
#include "controls/ICairoSwitch.h"
#include "platform/iplug/IGraphicsX11.h"
#include "platform/iplug/IPlugBase.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/controls/ViewTestSupport.h"
#include "tests/controls/XvfbServer.h"

namespace
{

constexpr int kW = 300, kH = 200;
enum
{
    kGain = 0,
    kWave,
    kSwitch
};
const IRECT kKnob(20, 20, 84, 84);
const IRECT kSwitchRect(100, 20, 130, 50);
const IRECT kDrop(150, 20, 250, 40);
const IRECT kRecorder(20, 100, 120, 160);
const IRECT kFileButton(150, 100, 250, 130);

// The plug-in side: what the kit tells the host, written on the view thread.
struct WindowPlug : IPlugBase
{
    WindowPlug() : IPlugBase(3, "2-2", 1, "T", "T", "M", 0x10000, 1, 2, 0, false, false, false)
    {
        GetParam(kGain)->DefineDouble("Gain", "dB", "", -24.0, -30.0, 6.0, 0.1, 1.0);
        GetParam(kWave)->DefineEnum("Wave", 0, 4, "", "");
        const char* texts[] = {"Sine", "Triangle", "Square", "Saw"};
        for (int k = 0; k < 4; ++k)
            GetParam(kWave)->AddValueText(k, texts[k]);
        GetParam(kSwitch)->DefineBool("Switch", false, "", "");
    }
    void BeginInformHostOfParamChange(int idx) override { Note("begin " + std::to_string(idx)); }
    void EndInformHostOfParamChange(int idx) override { Note("end " + std::to_string(idx)); }
    void SetParameterFromGUI(int idx, double n) override
    {
        Note("set " + std::to_string(idx));
        IPlugBase::SetParameterFromGUI(idx, n);
    }
    void Note(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(mLogLock);
        mLog.push_back(s);
    }
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> lock(mLogLock);
        return mLog;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(mLogLock);
        mLog.clear();
    }
    double Value(int idx)
    {
        IMutexLock lock(this);
        return GetParam(idx)->Value();
    }

private:
    std::mutex mLogLock;
    std::vector<std::string> mLog;
};

// A knob as the editor's knobs behave: drag, wheel, value entry on a right press, and back
// to its reset value on an Alt press or a double click.
struct TestKnob : SwatchKnob
{
    using SwatchKnob::SwatchKnob;
    void HandlePress(int, int, const IMouseState* mod) override
    {
        if (mod && mod->A)
        {
            mNormValue.store(GetResetValue());
            MarkChanged(true);
            return;
        }
        if (mod && mod->R)
            PromptForValue();
    }
};

struct TestSwitch : IControl, private ycairo_gui
{
    TestSwitch(IPlugBase* plug, ycairo_context* context, IRECT r, int param)
        : IControl(plug, r, param), ycairo_gui(context, this)
    {
    }
    void HandlePress(int, int, const IMouseState* mod) override
    {
        if (!mod || !mod->L)
            return;
        mNormValue.store(GetValue() > 0.5 ? 0.0 : 1.0);
        MarkChanged(true);
    }
    bool Paint(IGraphics*) override
    {
        cairo_t* cr = StartDrawing();
        if (!cr)
            return false;
        cairo_set_source_rgb(cr, 0.0, GetValue() > 0.5 ? 1.0 : 0.3, 0.0);
        cairo_rectangle(cr, mArea.L, mArea.T, mArea.W(), mArea.H());
        cairo_fill(cr);
        StopDrawing();
        return true;
    }
};

struct TestDropdown : TestSwitch
{
    TestDropdown(IPlugBase* plug, ycairo_context* context, IRECT r, int param) : TestSwitch(plug, context, r, param)
    {
        mNoPrompt = false;
    }
    void HandlePress(int, int, const IMouseState* mod) override
    {
        if (mod && mod->L)
            PromptForValue();
    }
};

// Records what reaches it, with the mouse flags.
struct Recorder : IControl
{
    using IControl::IControl;
    bool Paint(IGraphics*) override { return true; }
    void Note(const char* what, const IMouseState* m, int extra = 0)
    {
        std::string s = what;
        if (m)
            s += std::string(" ") + (m->L ? "L" : "-") + (m->R ? "R" : "-") + (m->S ? "S" : "-") + (m->C ? "C" : "-") +
                 (m->A ? "A" : "-");
        if (extra)
            OVELLE_GCC_FALSE_ALARMS_OFF
        s += " " + std::to_string(extra);
        OVELLE_GCC_FALSE_ALARMS_ON
        std::lock_guard<std::mutex> lock(logLock);
        log.push_back(s);
    }
    void HandlePress(int, int, const IMouseState* m) override { Note("press", m); }
    void HandleRelease(int, int, const IMouseState* m) override { Note("release", m); }
    void HandleDrag(int, int, int, int, const IMouseState* m) override { Note("drag", m); }
    void HandleDoubleClick(int, int, const IMouseState* m) override { Note("double", m); }
    void HandleWheel(int, int, const IMouseState* m, int d) override { Note("wheel", m, d); }
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> lock(logLock);
        return log;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(logLock);
        log.clear();
    }
    std::mutex logLock;
    std::vector<std::string> log;
};

// Asks for a file on a left press, as the preset selector does.
struct FileAsker : IControl
{
    using IControl::IControl;
    bool Paint(IGraphics*) override { return true; }
    void HandlePress(int, int, const IMouseState* m) override
    {
        if (!m || !m->L)
            return;
        std::string file = "My Sound";
        bool ok = Graphics()->AskForFile(&file, 1, &folder, "fxp");
        std::lock_guard<std::mutex> lock(resultLock);
        result = ok ? file : "(cancelled)";
        ++asked;
    }
    std::string Result()
    {
        std::lock_guard<std::mutex> lock(resultLock);
        return result;
    }
    std::string folder = "/tmp/programs/";
    std::mutex resultLock;
    std::string result;
    std::atomic<int> asked{0};
};

struct WindowEditor
{
    WindowEditor() : editor(kW, kH, &plug), host(server.Name(), kW, kH)
    {
        IPlugBase* p = &plug;
        ycairo_context* c = &editor.context;
        // Under every control: a control's repaint paints the panel under it first.
        editor.Add(new ICairoGradientBkg(p, c, IRECT(0, 0, kW, kH), IColor(255, 40, 40, 40), false, true));
        editor.Add(new ICairoLabel(p, c, IRECT(0, 170, kW, 195), IColor(255, 230, 230, 230), "Window", kFontIdLabel,
                                   "resources/Exo2-Regular.otf", 0.6));
        knob = editor.Add(new TestKnob(p, c, kKnob, kGain));
        toggle = editor.Add(new TestSwitch(p, c, kSwitchRect, kSwitch));
        drop = editor.Add(new TestDropdown(p, c, kDrop, kWave));
        recorder = editor.Add(new Recorder(p, kRecorder));
        asker = editor.Add(new FileAsker(p, kFileButton));
        for (int i = 0; i < 3; ++i)
            editor.graphics.PushValueToControls(i, true, plug.GetParam(i)->NormalizedValue());
    }
    ~WindowEditor() { editor.graphics.CloseWindow(); }

    bool Open()
    {
        if (!editor.graphics.OpenWindow(&host.parent))
            return false;
        return WaitFor([&] { return host.ViewWindow() != 0; });
    }
    // A press and release that the view has seen once the recorder logged both.
    void Sync()
    {
        size_t before = recorder->Log().size();
        host.Click(kRecorder.L + 50, kRecorder.T + 5, 2);
        WaitFor([&] { return recorder->Log().size() >= before + 2; });
        // Far from the next press: no double click.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        recorder->Clear();
    }
    int Cx(IRECT r) const { return (r.L + r.R) / 2; }
    int Cy(IRECT r) const { return (r.T + r.B) / 2; }

    XvfbServer server;
    WindowPlug plug;
    Editor editor;
    XHostWindow host;
    TestKnob* knob;
    TestSwitch* toggle;
    TestDropdown* drop;
    Recorder* recorder;
    FileAsker* asker;
};

#define OPEN_OR_FAIL(w)                                                                                                \
    ASSERT_TRUE((w).server.Running()) << "Xvfb did not start";                                                         \
    ASSERT_TRUE((w).host.Ok());                                                                                        \
    ASSERT_TRUE((w).Open()) << (w).editor.graphics.ViewError()

} // namespace

TEST(WindowView, MouseMapping)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    const int x = w.Cx(kRecorder), y = w.Cy(kRecorder);
    struct Case
    {
        const char* what;
        unsigned button;
        std::vector<KeySym> keys;
        std::vector<std::string> expected;
    } cases[] = {
        {"left", 1, {}, {"press L----", "release L----"}},
        {"right", 3, {}, {"press -R---", "release -R---"}},
        {"middle: neither flag", 2, {}, {"press -----", "release -----"}},
        {"shift", 1, {XK_Shift_L}, {"press L-S--", "release L-S--"}},
        {"control", 3, {XK_Control_L}, {"press -R-C-", "release -R-C-"}},
        {"alt", 1, {XK_Alt_L}, {"press L---A", "release L---A"}},
        {"wheel up", 4, {}, {"wheel ----- 1"}},
        {"wheel down with shift", 5, {XK_Shift_L}, {"wheel --S-- -1"}},
    };
    for (const Case& c : cases)
    {
        w.recorder->Clear();
        for (KeySym k : c.keys)
            w.host.Key(k, true);
        w.host.Click(x, y, c.button);
        for (KeySym k : c.keys)
            w.host.Key(k, false);
        EXPECT_TRUE(WaitFor([&] { return w.recorder->Log().size() >= c.expected.size(); })) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(450)); // no double clicks
        EXPECT_EQ(w.recorder->Log(), c.expected) << c.what;
    }

    // A drag: motion with the button held, with the flags of the held button.
    w.recorder->Clear();
    w.host.Move(x, y);
    w.host.Button(1, true);
    w.host.Move(x + 10, y + 5);
    w.host.Button(1, false);
    EXPECT_TRUE(WaitFor([&] { return w.recorder->Log().size() >= 3; }));
    EXPECT_EQ(w.recorder->Log(), (std::vector<std::string>{"press L----", "drag L----", "release L----"}));

    // Motion without a button reaches nobody.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    w.recorder->Clear();
    w.host.Move(x + 3, y + 3);
    w.Sync();
    EXPECT_TRUE(w.recorder->Log().empty());
}

TEST(WindowView, DoubleClickNeedsTheSecondLeftPressNearAndSoon)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    const int x = w.Cx(kRecorder), y = w.Cy(kRecorder);
    struct Case
    {
        const char* what;
        int dx, dy, pauseMs;
        unsigned second;
        bool isDouble;
    } cases[] = {
        {"same place at once", 0, 0, 0, 1, true},   {"4 px away", 4, -4, 0, 1, true},
        {"5 px away", 5, 0, 0, 1, false},           {"after 450 ms", 0, 0, 450, 1, false},
        {"right button second", 0, 0, 0, 3, false},
    };
    for (const Case& c : cases)
    {
        w.recorder->Clear();
        w.host.Click(x, y, 1);
        if (c.pauseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
        w.host.Click(x + c.dx, y + c.dy, c.second);
        EXPECT_TRUE(WaitFor([&] { return w.recorder->Log().size() >= 4; })) << c.what;
        auto log = w.recorder->Log();
        ASSERT_GE(log.size(), 3u) << c.what;
        EXPECT_EQ(log[2].rfind(c.isDouble ? "double" : "press", 0), 0u) << c.what << ": " << log[2];
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
    }
    // A third quick press is an ordinary press again.
    w.recorder->Clear();
    w.host.Click(x, y, 1);
    w.host.Click(x, y, 1);
    w.host.Click(x, y, 1);
    EXPECT_TRUE(WaitFor([&] { return w.recorder->Log().size() >= 6; }));
    auto log = w.recorder->Log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2], "double L----");
    EXPECT_EQ(log[4], "press L----");
}

TEST(WindowView, SwitchKnobDragWheelAltClickAndDoubleClickReachThePlugin)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    WindowPlug& plug = w.plug;

    w.host.Click(w.Cx(kSwitchRect), w.Cy(kSwitchRect));
    EXPECT_TRUE(WaitFor([&] { return plug.Log().size() >= 3; }));
    EXPECT_EQ(plug.Log(), (std::vector<std::string>{"begin 2", "set 2", "end 2"}));
    EXPECT_EQ(plug.Value(kSwitch), 1.0);

    // 64 px up over a 64-px knob: a quarter of the range.
    plug.ClearLog();
    const double start = w.knob->GetValue();
    w.host.Move(w.Cx(kKnob), kKnob.B - 2);
    w.host.Button(1, true);
    for (int step = 1; step <= 8; ++step)
        w.host.Move(w.Cx(kKnob), kKnob.B - 2 - 8 * step);
    w.host.Button(1, false);
    EXPECT_TRUE(WaitFor([&] { return !plug.Log().empty() && plug.Log().back() == "end 0"; }));
    EXPECT_NEAR(w.knob->GetValue(), start + 0.25, 1e-12);
    EXPECT_NEAR(plug.Value(kGain), -30.0 + 36.0 * (start + 0.25), 1e-9);
    EXPECT_EQ(plug.Log().front(), "begin 0");

    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    const double dragged = w.knob->GetValue();
    w.host.Click(w.Cx(kKnob), w.Cy(kKnob), 4);
    EXPECT_TRUE(WaitFor([&] { return w.knob->GetValue() != dragged; }));
    EXPECT_NEAR(w.knob->GetValue(), dragged + 0.01, 1e-12);
    w.host.Click(w.Cx(kKnob), w.Cy(kKnob), 5);
    w.host.Click(w.Cx(kKnob), w.Cy(kKnob), 5);
    EXPECT_TRUE(WaitFor([&] { return std::abs(w.knob->GetValue() - (dragged - 0.01)) < 1e-9; }));

    // Alt-click: back to the reset value (the parameter's default).
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    w.host.Key(XK_Alt_L, true);
    w.host.Click(w.Cx(kKnob), w.Cy(kKnob));
    w.host.Key(XK_Alt_L, false);
    EXPECT_TRUE(WaitFor([&] { return plug.Value(kGain) == -24.0; }));

    // Double click: the kit default, back to the reset value too.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    w.host.Click(w.Cx(kKnob), w.Cy(kKnob), 4);
    EXPECT_TRUE(WaitFor([&] { return plug.Value(kGain) != -24.0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    w.host.Click(w.Cx(kKnob), w.Cy(kKnob));
    w.host.Click(w.Cx(kKnob), w.Cy(kKnob));
    EXPECT_TRUE(WaitFor([&] { return plug.Value(kGain) == -24.0; }));
}

TEST(WindowView, PopupMenuPicksDismissesAndEndsTheEdit)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    WindowPlug& plug = w.plug;
    XHostWindow& host = w.host;

    host.Click(w.Cx(kDrop), w.Cy(kDrop));
    ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; }));
    int x = 0, y = 0, mw = 0, mh = 0;
    ASSERT_TRUE(host.Geometry(host.OverlayWindow(), &x, &y, &mw, &mh));
    // At the anchor, below it, four entries of equal height.
    EXPECT_EQ(x, kDrop.L);
    EXPECT_EQ(y, kDrop.B);
    EXPECT_GE(mw, kDrop.W());
    const double row = (mh - 4) / 4.0;
    host.Click(x + 30, y + 2 + int(row * 2.5)); // "Square"
    EXPECT_TRUE(WaitFor([&] { return host.OverlayWindow() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return !plug.Log().empty() && plug.Log().back() == "end 1"; }));
    EXPECT_EQ(plug.Value(kWave), 2.0);
    EXPECT_EQ(plug.Log(), (std::vector<std::string>{"begin 1", "set 1", "end 1"}));

    // Escape, a click outside and a click on the view elsewhere dismiss without a change.
    struct Case
    {
        const char* what;
        std::function<void()> dismiss;
    } cases[] = {
        {"escape", [&] { host.Tap(XK_Escape); }},
        {"click on the view", [&] { host.Click(kW - 5, kH - 5); }},
        {"click outside the view", [&] { host.Click(kW + 100, kH + 100); }},
    };
    for (const Case& c : cases)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        plug.ClearLog();
        host.Click(w.Cx(kDrop), w.Cy(kDrop));
        ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; })) << c.what;
        c.dismiss();
        EXPECT_TRUE(WaitFor([&] { return host.OverlayWindow() == 0; })) << c.what;
        // The edit ends with the release of the press that opened the menu, whatever
        // closed it: no later click is needed for that.
        const std::vector<std::string> edit{"begin 1", "end 1"};
        EXPECT_TRUE(WaitFor([&] { return plug.Log() == edit; }, std::chrono::milliseconds(5000))) << c.what;
        w.Sync();
        EXPECT_EQ(plug.Value(kWave), 2.0) << c.what;
        EXPECT_EQ(plug.Log(), edit) << c.what;
    }
}

TEST(WindowView, PopupStaysOnTheView)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    // A menu anchored at the bottom-right corner opens above its anchor, inside the view.
    IPopupMenu menu;
    for (const char* t : {"one", "two", "three", "a rather long entry for a narrow anchor"})
        menu.AppendEntry(t);
    std::atomic<int> picked{-2};
    // Ask from a press on the view thread, as a control would.
    struct Opener : IControl
    {
        Opener(IPlugBase* p, IRECT r, IPopupMenu* m, std::atomic<int>* out) : IControl(p, r), menu(m), result(out) {}
        bool Paint(IGraphics*) override { return true; }
        void HandlePress(int, int, const IMouseState*) override
        {
            IPopupMenu* got = Graphics()->ShowPopupMenu(menu, mArea);
            result->store(got ? got->mPickedIndex : -1);
        }
        IPopupMenu* menu;
        std::atomic<int>* result;
    };
    w.editor.graphics.CloseWindow();
    w.editor.Add(new Opener(&w.plug, IRECT(kW - 30, kH - 20, kW, kH), &menu, &picked));
    ASSERT_TRUE(w.Open());
    w.host.Click(kW - 10, kH - 10);
    ASSERT_TRUE(WaitFor([&] { return w.host.OverlayWindow() != 0; }));
    int x = 0, y = 0, mw = 0, mh = 0;
    ASSERT_TRUE(w.host.Geometry(w.host.OverlayWindow(), &x, &y, &mw, &mh));
    EXPECT_GE(x, 0);
    EXPECT_LE(x + mw, kW);
    EXPECT_EQ(y + mh, kH - 20);
    EXPECT_GT(mw, 120) << "wide enough for its longest entry";
    w.host.Click(x + 10, y + mh - 6); // the last entry
    EXPECT_TRUE(WaitFor([&] { return picked.load() != -2; }));
    EXPECT_EQ(picked.load(), 3);
}

TEST(WindowView, ValueFieldTypesConfirmsAndCancels)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    WindowPlug& plug = w.plug;
    XHostWindow& host = w.host;
    struct Case
    {
        const char* what;
        std::string typed;
        KeySym end;
        double expected;
    } cases[] = {
        {"typed and confirmed", "-12.5", XK_Return, -12.5},
        {"keypad enter", "-6", XK_KP_Enter, -6.0},
        {"escape cancels", "-1", XK_Escape, -6.0},
        {"cut at the entry's length (7)", "-3.00009999", XK_Return, -3.0},
    };
    for (const Case& c : cases)
    {
        host.Click(w.Cx(kKnob), w.Cy(kKnob), 3);
        ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; })) << c.what;
        host.Type(c.typed);
        host.Tap(c.end);
        EXPECT_TRUE(WaitFor([&] { return host.OverlayWindow() == 0; })) << c.what;
        w.Sync();
        EXPECT_NEAR(plug.Value(kGain), c.expected, 1e-9) << c.what;
    }
    // Backspace after the prefill was kept: the prefill minus its last character.
    host.Click(w.Cx(kKnob), w.Cy(kKnob), 3);
    ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; }));
    host.Tap(XK_End);
    host.Tap(XK_BackSpace);
    host.Tap(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return host.OverlayWindow() == 0; }));
    w.Sync();
    EXPECT_NEAR(plug.Value(kGain), -3.0, 1e-9); // "-3.0" less its "0"
    // A click outside cancels.
    host.Click(w.Cx(kKnob), w.Cy(kKnob), 3);
    ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; }));
    host.Type("5");
    host.Click(kW - 5, kH - 5);
    EXPECT_TRUE(WaitFor([&] { return host.OverlayWindow() == 0; }));
    w.Sync();
    EXPECT_NEAR(plug.Value(kGain), -3.0, 1e-9);
}

TEST(WindowView, FileFieldPrefilledWithFolderAndName)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    XHostWindow& host = w.host;

    host.Click(w.Cx(kFileButton), w.Cy(kFileButton));
    ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; }));
    host.Tap(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return w.asker->asked.load() == 1; }));
    EXPECT_EQ(w.asker->Result(), "/tmp/programs/My Sound.fxp");
    EXPECT_EQ(w.asker->folder, "/tmp/programs/");

    host.Click(w.Cx(kFileButton), w.Cy(kFileButton));
    ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; }));
    host.Type("/tmp/other/x");
    host.Tap(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return w.asker->asked.load() == 2; }));
    EXPECT_EQ(w.asker->Result(), "/tmp/other/x.fxp");
    EXPECT_EQ(w.asker->folder, "/tmp/other/");

    host.Click(w.Cx(kFileButton), w.Cy(kFileButton));
    ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; }));
    host.Tap(XK_Escape);
    ASSERT_TRUE(WaitFor([&] { return w.asker->asked.load() == 3; }));
    EXPECT_EQ(w.asker->Result(), "(cancelled)");
    // Nothing went to the scripted responder.
    EXPECT_TRUE(w.editor.graphics.Responder().Files().empty());
}

TEST(WindowView, WindowShowsTheBitmapAfterATick)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    // A change from the host's side and one made with the mouse.
    w.knob->TakePlugValue(1.0);
    w.host.Click(w.Cx(kSwitchRect), w.Cy(kSwitchRect));
    ASSERT_TRUE(WaitFor([&] { return w.plug.Value(kSwitch) == 1.0; }));
    // Two ticks settle the flags; then nothing changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Window view = w.host.ViewWindow();
    std::vector<uint32_t> shown = w.host.Pixels(view, kW, kH);
    ASSERT_EQ(shown.size(), size_t(kW * kH));
    w.editor.graphics.CloseWindow();
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            wrong += shown[size_t(y * kW + x)] != w.editor.Pixel(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(w.editor.Pixel(w.Cx(kKnob), w.Cy(kKnob)), SwatchKnob::PixelFor(1.0));
}

TEST(WindowView, ExposeRepaintsFromTheBitmap)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Another window over part of the view and away again.
    Window cover = XCreateSimpleWindow(w.host.X(), DefaultRootWindow(w.host.X()), 10, 10, 150, 120, 0, 0, 0x00FF00FF);
    XMapRaised(w.host.X(), cover);
    XSync(w.host.X(), False);
    XDestroyWindow(w.host.X(), cover);
    XSync(w.host.X(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<uint32_t> shown = w.host.Pixels(w.host.ViewWindow(), kW, kH);
    ASSERT_EQ(shown.size(), size_t(kW * kH));
    w.editor.graphics.CloseWindow();
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            wrong += shown[size_t(y * kW + x)] != w.editor.Pixel(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST(WindowView, RefusedParents)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running());
    XvfbServer shallow(16);
    ASSERT_TRUE(shallow.Running());
    XHostWindow host(server.Name(), kW, kH);
    XHostWindow shallowHost(shallow.Name(), kW, kH);
    ASSERT_TRUE(host.Ok());
    ASSERT_TRUE(shallowHost.Ok());

    AAX_NativeParent missingWindow;
    missingWindow.kind = AAX_NativeParent::kX11Window;
    missingWindow.display = host.parent.display;
    missingWindow.window = host.Win() + 0x1234;
    AAX_NativeParent noServer;
    noServer.kind = AAX_NativeParent::kX11Window;
    noServer.display = ":4711";
    noServer.window = host.Win();
    AAX_NativeParent noWindow;
    noWindow.kind = AAX_NativeParent::kX11Window;
    noWindow.display = host.parent.display;

    struct Case
    {
        const char* what;
        AAX_NativeParent* parent;
        const char* error;
    } cases[] = {
        {"16-bit visual", &shallowHost.parent, "24-bit TrueColor"},
        {"no such window", &missingWindow, "no X window"},
        {"no server", &noServer, "cannot open X display \":4711\""},
        {"no window given", &noWindow, "without a window"},
    };
    for (const Case& c : cases)
    {
        Editor editor(kW, kH);
        EXPECT_FALSE(editor.graphics.OpenWindow(c.parent)) << c.what;
        EXPECT_NE(editor.graphics.ViewError().find(c.error), std::string::npos)
            << c.what << ": " << editor.graphics.ViewError();
        EXPECT_FALSE(editor.graphics.WindowIsOpen()) << c.what;
        // The host is told why, through its record.
        EXPECT_EQ(c.parent->error, editor.graphics.ViewError()) << c.what;
    }
    // The host's own connection lives on: its window is still there, without a view in it.
    EXPECT_EQ(host.ViewWindow(), 0u);
}

TEST(WindowView, DisplayThatGoesAway)
{
    WindowEditor w;
    OPEN_OR_FAIL(w);
    // The host lets go of its connection first (its window stays); then the server dies under
    // the open view, which tells the host that it lost its connection and ends; it is closed
    // as usual.
    w.host.Detach();
    w.server.Kill();
    EXPECT_TRUE(WaitFor([&] { return w.host.parent.viewFailed.load(); }));
    EXPECT_STREQ(w.host.parent.viewFailure, "it lost its X connection");
    for (int i = 0; i < 5; ++i)
    {
        w.knob->TakePlugValue(i % 2 ? 0.2 : 0.8);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    w.editor.graphics.CloseWindow();
    EXPECT_FALSE(w.editor.graphics.WindowIsOpen());
    // The controls are still there, for a view opened elsewhere. (The display's number may
    // already serve another test's server, so it is not tried again.)
    EXPECT_EQ(w.editor.graphics.NControls(), 7);
    OffscreenHost offscreen(kW, kH);
    ASSERT_TRUE(w.editor.graphics.OpenWindow(&offscreen.parent));
    EXPECT_TRUE(offscreen.WaitForFrames(1));
}

// A control over the whole view that the mouse never hits: each change of its value repaints
// every pixel, more than the connection's socket holds.
struct Cover : IControl, private ycairo_gui
{
    Cover(IPlugBase* plug, ycairo_context* context) : IControl(plug, IRECT(0, 0, kW, kH)), ycairo_gui(context, this)
    {
        mHitArea = IRECT();
    }
    bool Paint(IGraphics*) override
    {
        cairo_t* cr = StartDrawing();
        if (!cr)
            return false;
        cairo_set_source_rgb(cr, GetValue(), 0.2, 0.2);
        cairo_rectangle(cr, mArea.L, mArea.T, mArea.W(), mArea.H());
        cairo_fill(cr);
        StopDrawing();
        return true;
    }
};

// A server that stops answering holds the view in Xlib: idle, its close waits for the server's
// reply; painting, it waits to send a frame. Its stop interrupts it, so it ends without being
// abandoned, and once the server answers again the editor opens a new view that works.
TEST(WindowView, AViewStalledByItsServerIsInterruptedAndANewOneOpens)
{
    for (const bool painting : {false, true})
    {
        SCOPED_TRACE(painting ? "painting" : "idle");
        WindowEditor w;
        Cover* cover = w.editor.Add(new Cover(&w.plug, &w.editor.context));
        OPEN_OR_FAIL(w);
        w.Sync();
        std::atomic<bool> paint{painting};
        std::thread painter(
            [&]
            {
                for (int i = 0; paint.load(); ++i)
                {
                    cover->TakePlugValue(i % 2 ? 0.1 : 0.9);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        w.server.Freeze(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        w.editor.graphics.CloseWindow();
        paint = false;
        painter.join();
        // The connection it broke off for the stop is no failure of the view.
        EXPECT_FALSE(w.host.parent.viewFailed.load());
        const bool abandoned = w.editor.graphics.ViewAbandoned();
        w.server.Freeze(false);
        ASSERT_FALSE(abandoned);

        ASSERT_TRUE(w.editor.graphics.OpenWindow(&w.host.parent)) << w.editor.graphics.ViewError();
        // The old view's window goes once the server sees its connection closed.
        ASSERT_TRUE(WaitFor([&] { return w.host.Children(w.host.Win()).size() == 1; }));
        w.host.Click(kRecorder.L + 5, kRecorder.T + 5);
        EXPECT_TRUE(WaitFor([&] { return w.recorder->Log().size() >= 2; }));
    }
}

// The product's own knob, switch and drop-down, used through the window.
TEST(WindowView, CairoControlsThroughTheWindow)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running());
    WindowPlug plug;
    Editor editor(kW, kH, &plug);
    const IColor color(255, 255, 205, 67);
    auto* knob =
        editor.Add(new ICairoFlatKnob(&plug, kGain, &editor.context, IRECT(20, 20, 84, 84), color, kValueInside, 0));
    auto* toggle = editor.Add(new ICairoSwitch(&plug, kSwitch, &editor.context, IRECT(100, 20, 130, 50), color));
    auto* drop = editor.Add(new ICairoDropdown(&plug, &editor.context, kDrop, kWave, color));
    for (int i = 0; i < 3; ++i)
        editor.graphics.PushValueToControls(i, true, plug.GetParam(i)->NormalizedValue());
    XHostWindow host(server.Name(), kW, kH);
    ASSERT_TRUE(host.Ok());
    ASSERT_TRUE(editor.graphics.OpenWindow(&host.parent)) << editor.graphics.ViewError();
    ASSERT_TRUE(WaitFor([&] { return host.ViewWindow() != 0; }));
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(450)); };

    host.Click(115, 35);
    EXPECT_TRUE(WaitFor([&] { return plug.Log().size() >= 3; }));
    EXPECT_EQ(plug.Log(), (std::vector<std::string>{"begin 2", "set 2", "end 2"}));
    EXPECT_EQ(toggle->GetValue(), 1.0);

    pause();
    host.Click(200, 30);
    ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; }));
    int x = 0, y = 0, mw = 0, mh = 0;
    ASSERT_TRUE(host.Geometry(host.OverlayWindow(), &x, &y, &mw, &mh));
    host.Click(x + 20, y + 2 + int((mh - 4) / 4.0 * 3.5)); // "Saw"
    EXPECT_TRUE(WaitFor([&] { return plug.Value(kWave) == 3.0; }));
    EXPECT_EQ(drop->GetValue(), 1.0);

    // A press in the value box opens the field over it; the typed number becomes the value.
    pause();
    const IRECT box = knob->ValueBox();
    host.Click((box.L + box.R) / 2, (box.T + box.B) / 2);
    ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() != 0; }));
    host.Type("-12.5");
    host.Tap(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return plug.Value(kGain) == -12.5; }));

    // Alt-press: back to the default.
    pause();
    host.Key(XK_Alt_L, true);
    host.Click(52, 30);
    host.Key(XK_Alt_L, false);
    EXPECT_TRUE(WaitFor([&] { return plug.Value(kGain) == -24.0; }));
    editor.graphics.CloseWindow();
}
