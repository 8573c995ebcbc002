// The real editor in an X11 window, opened as a host opens it (the module's entry points, an
// instance, the editor object and a native parent), under an Xvfb of the test's own and used
// through XTest; and ovelle-host editor itself run against such a server.
#include "host/EditorSession.h"
#include "host/HostState.h"
#include "platform/aax/AAX_IParameter.h"
#include "platform/aax/AAX_NativeParent.h"
#include "plugin/EditorLayout.h"
#include "plugin/ParameterTable.h"
#include "tests/host/HostTestSupport.h"
#include "tests/module/ModuleFixture.h"

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/controls/XvfbServer.h"

using namespace hosttest;

namespace
{

using ovelle::AutomationRequest;

// The rectangle of the layout's control of that kind bound to a parameter.
IRECT RectOf(ERowKind kind, int param = kNoParam)
{
    for (const EditorRow& row : kEditorLayout)
        if (row.kind == kind && row.param == param)
            return row.rect;
    ADD_FAILURE() << "no such control";
    return IRECT();
}
int Cx(IRECT r)
{
    return (r.L + r.R) / 2;
}
int Cy(IRECT r)
{
    return (r.T + r.B) / 2;
}
std::string Id(int param)
{
    return std::to_string(param + 1);
}
// No double click from the next press at the same place.
void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
}

// A parameter's value in a state chunk: the count of values, then the values in parameter
// order, as doubles.
double ChunkValue(const std::string& chunk, int param)
{
    double v = -1.0;
    const size_t at = 4 + 8 * size_t(param);
    if (chunk.size() >= at + 8)
        std::memcpy(&v, chunk.data() + at, 8);
    return v;
}

// Menu rows as the window's popup draws them: 18 pixels, a divider 7, below a 2-pixel edge.
int RowY(int row, int dividersAbove = 0)
{
    return 2 + 18 * (row - dividersAbove) + 7 * dividersAbove + 9;
}

// An instance of the module with its editor object and a host window for it, and what the
// editor asked of the host.
struct RealEditor
{
    RealEditor()
    {
        std::string error;
        instance =
            ovelle::Instance::Create(*TheModule().Effect(), *TheModule().ComponentForChannels(2), 48000.0, &error);
        if (!instance)
        {
            ADD_FAILURE() << error;
            return;
        }
        instance->SetAutomationListener(
            [this](const AutomationRequest& r)
            {
                std::lock_guard<std::mutex> lock(logLock);
                log.push_back(r);
            });
        if (!editor.Create(*TheModule().Effect(), *instance, &error))
        {
            ADD_FAILURE() << error;
            return;
        }
        host = std::make_unique<XHostWindow>(server.Name(), editor.Width(), editor.Height());
    }
    ~RealEditor() { editor.SetViewContainer(nullptr); }

    bool Open()
    {
        if (!instance || !host || !host->Ok() || editor.SetViewContainer(&host->parent) != AAX_SUCCESS)
            return false;
        return WaitFor([&] { return host->ViewWindow() != 0; });
    }

    AAX_IParameter& Param(int param) { return *instance->Parameters().GetParameterByID(Id(param).c_str()); }
    // A parameter's value in the instance's state chunk.
    double StateValue(int param)
    {
        std::string error;
        std::vector<uint8_t> chunk;
        EXPECT_EQ(ovelle::StateFileBytes(instance->Parameters(), "state", &chunk, &error), 0) << error;
        return ChunkValue(std::string(chunk.begin(), chunk.end()), param);
    }
    std::vector<AutomationRequest> Log()
    {
        std::lock_guard<std::mutex> lock(logLock);
        return log;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(logLock);
        log.clear();
    }
    // Waits for the end of an edit gesture on the parameter; its requests, then.
    std::vector<AutomationRequest> Gesture(int param)
    {
        const std::string id = Id(param);
        WaitFor(
            [&]
            {
                const auto l = Log();
                return !l.empty() && l.back().kind == AutomationRequest::kRelease && l.back().identifier == id;
            },
            std::chrono::milliseconds(5000));
        return Log();
    }

    // Waits for a popup or field over the view; its rectangle in the view.
    bool Overlay(int* x, int* y, int* w, int* h)
    {
        return WaitFor([&] { return host->OverlayWindow() != 0; }) && host->Geometry(host->OverlayWindow(), x, y, w, h);
    }

    // The window's pixels after a few quiet ticks against the bitmap, which a view opened
    // offscreen shows whole in its first frame.
    void ExpectWindowShowsTheBitmap()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int w = editor.Width(), h = editor.Height();
        const std::vector<uint32_t> shown = host->Pixels(host->ViewWindow(), w, h);
        ASSERT_EQ(shown.size(), size_t(w) * size_t(h));
        std::vector<uint32_t> bitmap(shown.size());
        AAX_NativeParent offscreen;
        offscreen.kind = AAX_NativeParent::kOffscreen;
        offscreen.pixels = bitmap.data();
        offscreen.width = offscreen.stride = w;
        offscreen.height = h;
        ASSERT_EQ(editor.SetViewContainer(&offscreen), AAX_SUCCESS);
        EXPECT_TRUE(WaitFor([&] { return offscreen.frames.load() > 0; }));
        ASSERT_EQ(editor.SetViewContainer(nullptr), AAX_SUCCESS);
        int wrong = 0, first = -1;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != bitmap[i])
            {
                ++wrong;
                first = first < 0 ? int(i) : first;
            }
        EXPECT_EQ(wrong, 0) << "first at (" << first % w << ", " << first / w << ")";
    }

    XvfbServer server;
    std::unique_ptr<ovelle::Instance> instance;
    ovelle::EditorObject editor;
    std::unique_ptr<XHostWindow> host;
    std::mutex logLock;
    std::vector<AutomationRequest> log;
};

#define OPEN_OR_FAIL(e)                                                                                                \
    ASSERT_TRUE((e).server.Running()) << "Xvfb did not start";                                                         \
    ASSERT_TRUE((e).Open())

// One gesture on one parameter: touch, values, release, all for it; the last value, when given.
void ExpectGesture(const std::vector<AutomationRequest>& log, int param, std::optional<double> last = std::nullopt)
{
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front().kind, AutomationRequest::kTouch);
    EXPECT_EQ(log.back().kind, AutomationRequest::kRelease);
    for (size_t i = 0; i < log.size(); ++i)
    {
        EXPECT_EQ(log[i].identifier, Id(param)) << i;
        if (i > 0 && i + 1 < log.size())
        {
            EXPECT_EQ(log[i].kind, AutomationRequest::kSetValue) << i;
        }
    }
    if (last)
    {
        EXPECT_NEAR(log[log.size() - 2].value, *last, 1e-9);
    }
}

} // namespace

TEST(EditorWindow, SwitchKnobDragWheelAndAltClickTellTheHost)
{
    RealEditor e;
    OPEN_OR_FAIL(e);
    XHostWindow& host = *e.host;

    const IRECT dynamic = RectOf(ERowKind::kSwitch, kDynamicMode);
    host.Click(Cx(dynamic), Cy(dynamic));
    const auto toggled = e.Gesture(kDynamicMode);
    EXPECT_EQ(toggled.size(), 3u);
    ExpectGesture(toggled, kDynamicMode, 1.0);
    EXPECT_EQ(e.Param(kDynamicMode).GetNormalizedValue(), 1.0);

    // 64 px up over the 64-px Dry/Wet knob, away from its value box: a quarter of the range.
    const IRECT knob = RectOf(ERowKind::kKnob, kDryWet);
    ASSERT_EQ(knob.H(), 64);
    e.ClearLog();
    host.Move(knob.L + 6, knob.B - 2);
    host.Button(1, true);
    for (int step = 1; step <= 8; ++step)
        host.Move(knob.L + 6, knob.B - 2 - 8 * step);
    host.Button(1, false);
    ExpectGesture(e.Gesture(kDryWet), kDryWet, 0.75);
    EXPECT_NEAR(e.Param(kDryWet).ValueAsDouble(), 75.0, 1e-9);

    // One wheel step: a hundredth of the range, set without an edit gesture around it.
    e.ClearLog();
    host.Click(knob.L + 6, knob.B - 10, 4);
    ASSERT_TRUE(WaitFor([&] { return !e.Log().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto wheeled = e.Log();
    ASSERT_EQ(wheeled.size(), 1u);
    EXPECT_EQ(wheeled[0].kind, AutomationRequest::kSetValue);
    EXPECT_EQ(wheeled[0].identifier, Id(kDryWet));
    EXPECT_NEAR(wheeled[0].value, 0.76, 1e-9);
    EXPECT_NEAR(e.Param(kDryWet).ValueAsDouble(), 76.0, 1e-9);

    // Alt-click: back to the default.
    Pause();
    e.ClearLog();
    host.Key(XK_Alt_L, true);
    host.Click(knob.L + 6, knob.B - 10);
    host.Key(XK_Alt_L, false);
    ExpectGesture(e.Gesture(kDryWet), kDryWet, 0.5);
    EXPECT_NEAR(e.Param(kDryWet).ValueAsDouble(), 50.0, 1e-9);

    e.ExpectWindowShowsTheBitmap();
}

TEST(EditorWindow, DropDownValueEntryAndPresetThroughTheWindowsPopups)
{
    RealEditor e;
    OPEN_OR_FAIL(e);
    XHostWindow& host = *e.host;
    int x = 0, y = 0, w = 0, h = 0;

    // Left Sync's ten values in a menu below the box; the sixth is picked.
    const IRECT sync = RectOf(ERowKind::kDropdown, kLeftSync);
    host.Click(Cx(sync), Cy(sync));
    ASSERT_TRUE(e.Overlay(&x, &y, &w, &h));
    EXPECT_EQ(y, sync.B);
    EXPECT_EQ(h, 2 + 10 * 18 + 2);
    host.Click(x + 20, y + RowY(5));
    ExpectGesture(e.Gesture(kLeftSync), kLeftSync, 5.0 / 9.0);
    EXPECT_EQ(e.Param(kLeftSync).ValueAsDouble(), 5.0);
    EXPECT_TRUE(WaitFor([&] { return host.OverlayWindow() == 0; }));

    // A press on Left Feedback's value opens the field over it; the typed value is taken.
    Pause();
    e.ClearLog();
    const IRECT feedback = RectOf(ERowKind::kKnob, kLeftFeedback);
    host.Click(Cx(feedback), Cy(feedback));
    ASSERT_TRUE(e.Overlay(&x, &y, &w, &h));
    EXPECT_LE(y, Cy(feedback));
    EXPECT_GE(y + h, Cy(feedback));
    host.Type("42");
    host.Tap(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return e.Param(kLeftFeedback).ValueAsDouble() == 42.0; }));
    EXPECT_TRUE(WaitFor([&] { return host.OverlayWindow() == 0; }));

    // The preset selector's menu opens above it: 22 presets, a divider and two commands.
    Pause();
    const IRECT selector = RectOf(ERowKind::kPresetMenu);
    host.Click(selector.L + 10, Cy(selector));
    ASSERT_TRUE(e.Overlay(&x, &y, &w, &h));
    EXPECT_EQ(y + h, selector.T);
    EXPECT_EQ(h, 2 + 24 * 18 + 7 + 2);
    host.Click(x + 30, y + RowY(16)); // "FX Rubber Sound"
    // A recall is not told to the host: the state shows it.
    EXPECT_TRUE(WaitFor([&] { return e.StateValue(kDryWet) == 67.0; }));
    EXPECT_EQ(e.StateValue(kLeftTime), 33.0);
    EXPECT_EQ(e.StateValue(kLfo1Waveform), 1.0);
    EXPECT_TRUE(WaitFor([&] { return host.OverlayWindow() == 0; }));

    e.ExpectWindowShowsTheBitmap();
}

// Every control bound to a parameter, through the mouse: the drop-downs first (with the syncs
// off, no time or frequency knob is greyed), then a 16-px drag on every knob, then a click on
// every switch. Each parameter ends away from where it started.
TEST(EditorWindow, EveryControlTakesTheMouse)
{
    RealEditor e;
    OPEN_OR_FAIL(e);
    XHostWindow& host = *e.host;
    std::vector<double> start(kParamCount);
    for (int p = 0; p < kParamCount; ++p)
        start[size_t(p)] = e.Param(p).GetNormalizedValue();
    std::vector<bool> edited(kParamCount, false);
    const auto rows = [&](ERowKind kind)
    {
        std::vector<EditorRow> out;
        for (const EditorRow& row : kEditorLayout)
            if (row.kind == kind && row.param != kNoParam)
                out.push_back(row);
        return out;
    };

    for (const EditorRow& row : rows(ERowKind::kDropdown))
    {
        SCOPED_TRACE(row.param);
        e.ClearLog();
        host.Click(Cx(row.rect), Cy(row.rect));
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(e.Overlay(&x, &y, &w, &h));
        host.Click(x + 20, y + RowY(start[size_t(row.param)] == 0.0 ? 1 : 0));
        e.Gesture(row.param);
        ASSERT_TRUE(WaitFor([&] { return host.OverlayWindow() == 0; }));
        edited[size_t(row.param)] = true;
        Pause();
    }
    std::vector<EditorRow> knobs = rows(ERowKind::kKnob);
    for (const EditorRow& row : rows(ERowKind::kPanKnob))
        knobs.push_back(row);
    for (const EditorRow& row : knobs)
    {
        SCOPED_TRACE(row.param);
        e.ClearLog();
        const bool up = e.Param(row.param).GetNormalizedValue() < 0.9;
        const int x = row.rect.L + 6, y = up ? row.rect.B - 2 : row.rect.T + 2;
        host.Move(x, y);
        host.Button(1, true);
        for (int step = 1; step <= 4; ++step)
            host.Move(x, up ? y - 4 * step : y + 4 * step);
        host.Button(1, false);
        // (Linked and synced values move without the host being told, so the start is no
        // reference for the value the drag ends at.)
        ExpectGesture(e.Gesture(row.param), row.param);
        edited[size_t(row.param)] = true;
    }
    for (const EditorRow& row : rows(ERowKind::kSwitch))
    {
        SCOPED_TRACE(row.param);
        e.ClearLog();
        host.Click(Cx(row.rect), Cy(row.rect));
        ExpectGesture(e.Gesture(row.param), row.param, 1.0 - start[size_t(row.param)]);
        edited[size_t(row.param)] = true;
    }

    for (int p = 0; p < kParamCount; ++p)
    {
        EXPECT_TRUE(edited[size_t(p)]) << "no control for parameter " << p;
        EXPECT_NE(e.Param(p).GetNormalizedValue(), start[size_t(p)]) << "parameter " << p;
    }
    e.ExpectWindowShowsTheBitmap();
}

// A view that falls behind: the host holds the editor's first request while the mouse drags
// Dry/Wet 10 px up and then Fbk. Dist. 40 px up. Once it goes on, each drag moves its own knob,
// and the host hears of each in order.
TEST(EditorWindow, QueuedDragsEachMoveTheKnobPressed)
{
    std::mutex gateLock;
    std::condition_variable gate;
    bool holding = true, held = false;
    const auto letGo = [&]
    {
        std::lock_guard<std::mutex> lock(gateLock);
        holding = false;
        gate.notify_all();
    };
    RealEditor e;
    ASSERT_TRUE(e.instance);
    e.instance->SetAutomationListener(
        [&](const AutomationRequest& r)
        {
            {
                std::lock_guard<std::mutex> lock(e.logLock);
                e.log.push_back(r);
            }
            std::unique_lock<std::mutex> lock(gateLock);
            held = holding;
            gate.notify_all();
            gate.wait(lock, [&] { return !holding; });
        });
    // Let go before the view is closed, whatever happens.
    struct Release
    {
        std::function<void()> run;
        ~Release() { run(); }
    } release{letGo};
    OPEN_OR_FAIL(e);
    XHostWindow& host = *e.host;
    const double dryWet = e.Param(kDryWet).GetNormalizedValue();
    const double distortion = e.Param(kFeedbackDistortion).GetNormalizedValue();

    // The view thread stops in the host's answer to the switch's press.
    const IRECT dynamic = RectOf(ERowKind::kSwitch, kDynamicMode);
    host.Click(Cx(dynamic), Cy(dynamic));
    {
        std::unique_lock<std::mutex> lock(gateLock);
        ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(20), [&] { return held; }));
    }
    const auto drag = [&](IRECT knob, int pixels, int steps)
    {
        const int x = knob.L + 6, y = knob.B - 2;
        host.Move(x, y);
        host.Button(1, true);
        for (int step = 1; step <= steps; ++step)
            host.Move(x, y - pixels * step / steps);
        host.Button(1, false);
    };
    drag(RectOf(ERowKind::kKnob, kDryWet), 10, 2);
    drag(RectOf(ERowKind::kKnob, kFeedbackDistortion), 40, 4);
    // Every event is in the view's queue before it reads on.
    XSync(host.X(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    letGo();

    const auto log = e.Gesture(kFeedbackDistortion);
    // One gesture per control, in order: touch, values, release.
    std::vector<std::string> gestures;
    for (const AutomationRequest& r : log)
    {
        const char* kind = r.kind == AutomationRequest::kTouch      ? "touch "
                           : r.kind == AutomationRequest::kSetValue ? "set "
                                                                    : "release ";
        const std::string entry = kind + r.identifier;
        if (gestures.empty() || gestures.back() != entry)
            gestures.push_back(entry);
    }
    const std::string d = Id(kDynamicMode), w = Id(kDryWet), f = Id(kFeedbackDistortion);
    EXPECT_EQ(gestures, (std::vector<std::string>{"touch " + d, "set " + d, "release " + d, "touch " + w, "set " + w,
                                                  "release " + w, "touch " + f, "set " + f, "release " + f}));
    // 256 px span the range (a quarter per 64-px knob height).
    EXPECT_NEAR(e.Param(kDryWet).GetNormalizedValue(), dryWet + 10.0 / 256.0, 1e-9);
    EXPECT_NEAR(e.Param(kFeedbackDistortion).GetNormalizedValue(), distortion + 40.0 / 256.0, 1e-9);
}

namespace
{

// ovelle-host run in the background against a display; its standard error kept in a file.
struct HostProcess
{
    HostProcess(const std::vector<std::string>& args, const std::string& display, const std::string& errFile)
        : err(errFile)
    {
        pid = fork();
        if (pid == 0)
        {
            setenv("DISPLAY", display.c_str(), 1);
            const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(fd, 2);
            std::vector<char*> argv{const_cast<char*>(OVELLE_HOST_COMMAND)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(OVELLE_HOST_COMMAND, argv.data());
            _exit(127);
        }
    }
    ~HostProcess()
    {
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The exit code, or -1 when it did not end in time (it is then killed).
    int Wait(std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string Err() const { return Slurp(err); }

    pid_t pid = -1;
    std::string err;
};

// Opens the preset selector's menu in the editor's view and clicks a row ("Save Program..." is
// row 23 and "Load Program..." row 24, below one divider); true once the file field that
// follows it shows.
bool PickPresetMenuRow(XClient& x, Window view, int row, int dividers = 1)
{
    const IRECT selector = RectOf(ERowKind::kPresetMenu);
    x.Click(selector.L + 10, Cy(selector));
    int mx = 0, my = 0, mw = 0, mh = 0;
    Window menu = 0;
    if (!WaitFor([&] { return (menu = x.NthChild(view, 0)) != 0; }) || !x.Geometry(menu, &mx, &my, &mw, &mh))
        return false;
    x.Click(mx + 30, my + RowY(row, dividers));
    return WaitFor([&] { return x.NthChild(view, 0) != 0 && x.NthChild(view, 0) != menu; });
}

bool WritePng(const std::vector<uint32_t>& pixels, int w, int h, const std::string& path)
{
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.data())), CAIRO_FORMAT_RGB24, w, h, w * 4);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// The pixels of a rectangle of the window.
std::vector<uint32_t> Crop(const std::vector<uint32_t>& pixels, int width, IRECT r)
{
    std::vector<uint32_t> out;
    for (int y = r.T; y < r.B; ++y)
        for (int x = r.L; x < r.R; ++x)
            out.push_back(pixels[size_t(y) * size_t(width) + size_t(x)]);
    return out;
}

constexpr const char* kTitle = "BriskoOvellePlus";

} // namespace

TEST(EditorWindowCommand, PlaysTheInputSavesAndLoadsAProgramAndWritesTheStateWhenClosed)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 2.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    HostProcess host({"editor", "--input", dir / "in.wav", "--state-out", dir / "session.state"}, server.Name(),
                     dir / "err.txt");
    Window top = 0, view = 0;
    ASSERT_TRUE(WaitFor([&] { return (top = x.TopLevel(kTitle)) != 0 && (view = x.NthChild(top, 0)) != 0; }))
        << host.Err();
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(x.Geometry(top, &wx, &wy, &w, &h));
    EXPECT_EQ(w, 760);
    EXPECT_EQ(h, 600);
    ASSERT_EQ(wx, 0); // no window manager: where it was put, so window and screen agree
    ASSERT_EQ(wy, 0);

    // The input plays: the level strip and the meters change from tick to tick.
    const IRECT strip(0, 0, 760, 132);
    const IRECT meters(84, 388, 88, 540);
    const std::vector<uint32_t> before = x.Pixels(view, w, h);
    ASSERT_EQ(before.size(), size_t(w * h));
    std::vector<uint32_t> now;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            now = x.Pixels(view, w, h);
            return Crop(now, w, strip) != Crop(before, w, strip) && Crop(now, w, meters) != Crop(before, w, meters);
        },
        std::chrono::milliseconds(10000)));
    EXPECT_TRUE(WritePng(now, w, h, OVELLE_BINARY_DIR "/editor_window.png"));

    // Three wheel steps up on Dry/Wet (53 %), then the program saved through the selector.
    const IRECT dryWet = RectOf(ERowKind::kKnob, kDryWet);
    for (int i = 0; i < 3; ++i)
        x.Click(dryWet.L + 6, dryWet.B - 10, 4);
    ASSERT_TRUE(PickPresetMenuRow(x, view, 23)) << "Save Program...";
    x.Type(dir / "mine");
    x.Tap(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "mine.fxp"); })) << host.Err();
    ASSERT_TRUE(WaitFor([&] { return x.NthChild(view, 0) == 0; }));

    // Other settings, then the program loaded back.
    Pause();
    const IRECT dynamic = RectOf(ERowKind::kSwitch, kDynamicMode);
    x.Click(Cx(dynamic), Cy(dynamic));
    for (int i = 0; i < 5; ++i)
        x.Click(dryWet.L + 6, dryWet.B - 10, 5);
    Pause();
    ASSERT_TRUE(PickPresetMenuRow(x, view, 24)) << "Load Program...";
    x.Type(dir / "mine.fxp");
    x.Tap(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return x.NthChild(view, 0) == 0; }));

    x.AskToClose(top);
    EXPECT_EQ(host.Wait(), 0) << host.Err();
    // Nothing but the module's registration lines, which the command keeps off standard output.
    EXPECT_EQ(host.Err(), "***** inputs 1 *****\n***** inputs 2 *****\n");
    EXPECT_EQ(x.TopLevel(kTitle), 0u);

    // The state on exit is the program's: what render makes of the program file.
    const CommandResult ref = RunHost(
        {"render", dir / "in.wav", dir / "out.wav", "--fxp-in", dir / "mine.fxp", "--state-out", dir / "ref.state"});
    ASSERT_EQ(ref.code, 0) << ref.err;
    const std::string state = Slurp(dir / "session.state");
    EXPECT_EQ(state.size(), 284u);
    EXPECT_EQ(state, Slurp(dir / "ref.state"));
    EXPECT_EQ(ChunkValue(state, kDryWet), 53.0);
    EXPECT_EQ(ChunkValue(state, kDynamicMode), 0.0);
}

// A program file the window could not save or load: the command says why on its standard
// error and goes on; the file is left alone.
TEST(EditorWindowCommand, AFailedSaveOrLoadSaysWhy)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    TempDir dir;
    std::ofstream(dir / "locked.fxp") << "keep me";
    ASSERT_EQ(chmod((dir / "locked.fxp").c_str(), 0444), 0);
    std::ofstream(dir / "notes.fxp") << "not a program\n";

    HostProcess host({"editor"}, server.Name(), dir / "err.txt");
    Window top = 0, view = 0;
    ASSERT_TRUE(WaitFor([&] { return (top = x.TopLevel(kTitle)) != 0 && (view = x.NthChild(top, 0)) != 0; }))
        << host.Err();
    const auto command = [&](int row, const std::string& file)
    {
        ASSERT_TRUE(PickPresetMenuRow(x, view, row));
        x.Type(file);
        x.Tap(XK_Return);
        ASSERT_TRUE(WaitFor([&] { return x.NthChild(view, 0) == 0; }));
        Pause();
    };
    // The module's registration lines come first on standard error.
    const std::string registered = "***** inputs 1 *****\n***** inputs 2 *****\n";
    const std::string saveLine = registered + "ovelle-host: cannot write " + dir / "locked.fxp" + ": it is read-only\n";
    const std::string loadLine = "ovelle-host: " + dir / "notes.fxp" +
                                 ": not a program file of this plug-in (it does not start with \"CcnK\")\n";
    // A path that names a folder gets no extension: nothing is written (no hidden ".fxp").
    const std::string folderLine = "ovelle-host: " + dir.path + "/ is a folder: give the program file a name\n";
    command(23, dir / "locked");
    EXPECT_TRUE(WaitFor([&] { return host.Err() == saveLine; })) << host.Err();
    command(24, dir / "notes.fxp");
    EXPECT_TRUE(WaitFor([&] { return host.Err() == saveLine + loadLine; })) << host.Err();
    command(23, dir.path + "/");
    EXPECT_TRUE(WaitFor([&] { return host.Err() == saveLine + loadLine + folderLine; })) << host.Err();

    x.AskToClose(top);
    EXPECT_EQ(host.Wait(), 0) << host.Err();
    EXPECT_EQ(host.Err(), saveLine + loadLine + folderLine);
    EXPECT_EQ(Slurp(dir / "locked.fxp"), "keep me");
    std::vector<std::string> files = dir.Files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"err.txt", "locked.fxp", "notes.fxp"}));
}

// Characters beyond ASCII typed into "Save Program...": the file gets the name as typed, and the
// file that would get it if they were dropped is left alone.
TEST(EditorWindowCommand, APathTypedWithAccentsIsSavedUnderThatName)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    TempDir dir;
    std::ofstream(dir / "tde.fxp") << "keep me";
    // Two characters of Latin-1, whose key symbols are their own values, and one beyond it.
    const std::string name = "\u00E9t\u00FCde\u20AC";
    x.BindKeys(name);

    HostProcess host({"editor"}, server.Name(), dir / "err.txt");
    Window top = 0, view = 0;
    ASSERT_TRUE(WaitFor([&] { return (top = x.TopLevel(kTitle)) != 0 && (view = x.NthChild(top, 0)) != 0; }))
        << host.Err();
    ASSERT_TRUE(PickPresetMenuRow(x, view, 23)) << "Save Program...";
    const std::string typed = dir / name;
    x.Type(typed);
    x.Tap(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return x.NthChild(view, 0) == 0; }));

    // The save is done on the view's thread before it answers the close.
    x.AskToClose(top);
    EXPECT_EQ(host.Wait(), 0) << host.Err();
    EXPECT_EQ(host.Err(), "***** inputs 1 *****\n***** inputs 2 *****\n");
    std::vector<std::string> files = dir.Files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"err.txt", "tde.fxp", name + ".fxp"}));
    EXPECT_EQ(Slurp(dir / "tde.fxp"), "keep me");
    EXPECT_EQ(Slurp(typed + ".fxp").size(), 196u);
}

TEST(EditorWindowCommand, ASignalEndsItAndTheStateIsWritten)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const CommandResult ref = RunHost({"render", dir / "in.wav", dir / "out.wav", "--preset", "FX Rubber Sound",
                                       "--set", "Dynamic mode=on", "--state-out", dir / "ref.state"});
    ASSERT_EQ(ref.code, 0) << ref.err;

    for (const int sig : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(sig);
        HostProcess host({"editor", "--state-in", dir / "ref.state", "--state-out", dir / "session.state"},
                         server.Name(), dir / "err.txt");
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const Window top = x.TopLevel(kTitle);
                return top != 0 && x.NthChild(top, 0) != 0;
            }))
            << host.Err();
        kill(host.pid, sig);
        EXPECT_EQ(host.Wait(), 0) << host.Err();
        EXPECT_EQ(Slurp(dir / "session.state"), Slurp(dir / "ref.state"));
        std::filesystem::remove(dir / "session.state");
    }
}

TEST(EditorWindowCommand, ADisplayThatGoesAwayEndsItWithTheStateWritten)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.5, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    HostProcess host({"editor", "--input", dir / "in.wav", "--set", "Dry/Wet=70", "--state-out", dir / "s.state"},
                     server.Name(), dir / "err.txt");
    {
        XClient x(server.Name());
        ASSERT_TRUE(x.Ok());
        // With the view in it: the editor is running.
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const Window top = x.TopLevel(kTitle);
                return top != 0 && x.NthChild(top, 0) != 0;
            }))
            << host.Err();
    }
    server.Kill();
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_NE(host.Err().find("the X display went away; the state was written to " + dir / "s.state"),
              std::string::npos)
        << host.Err();
    EXPECT_EQ(ChunkValue(Slurp(dir / "s.state"), kDryWet), 70.0);
}

namespace
{

struct SignalCase
{
    int sig;
    const char* name;
};
constexpr SignalCase kEndingSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// True once the process runs ovelle-host and has loaded the module.
bool LoadedTheModule(pid_t pid)
{
    const std::string maps = Slurp("/proc/" + std::to_string(pid) + "/maps");
    return maps.find("ovelle-host") != std::string::npos && maps.find("BriskoOvellePlus.so") != std::string::npos;
}

} // namespace

TEST(EditorWindowCommand, ASignalEndsTheWaitForAReaderOfTheStateFifo)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    TempDir dir;
    const std::string fifo = dir / "state.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // No reader: the command waits, without a window, until a signal ends it.
    for (const SignalCase& c : kEndingSignals)
    {
        SCOPED_TRACE(c.name);
        HostProcess host({"editor", "--state-out", fifo}, server.Name(), dir / "err.txt");
        ASSERT_TRUE(WaitFor([&] { return LoadedTheModule(host.pid); }, std::chrono::milliseconds(8000))) << host.Err();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(x.TopLevel(kTitle), 0u);
        kill(host.pid, c.sig);
        EXPECT_EQ(host.Wait(std::chrono::seconds(5)), 1) << host.Err();
        EXPECT_NE(host.Err().find(std::string("stopped by ") + c.name + " while waiting for a reader of " + fifo),
                  std::string::npos)
            << host.Err();
    }

    // A reader that comes later ends the wait, and gets the whole state when the window closes.
    HostProcess host({"editor", "--set", "Dry/Wet=70", "--state-out", fifo}, server.Name(), dir / "err.txt");
    ASSERT_TRUE(WaitFor([&] { return LoadedTheModule(host.pid); }, std::chrono::milliseconds(8000))) << host.Err();
    std::string received;
    std::thread reader([&] { received = Slurp(fifo); });
    Window top = 0;
    const bool shown = WaitFor([&] { return (top = x.TopLevel(kTitle)) != 0 && x.NthChild(top, 0) != 0; },
                               std::chrono::milliseconds(8000));
    if (shown)
        x.AskToClose(top);
    else
        kill(host.pid, SIGTERM);
    const int code = host.Wait(std::chrono::seconds(8));
    // The reader must not wait for ever, whatever became of the command.
    if (code < 0)
        kill(host.pid, SIGKILL);
    if (const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
        close(writer);
    reader.join();
    ASSERT_TRUE(shown) << host.Err();
    EXPECT_EQ(code, 0) << host.Err();
    EXPECT_EQ(received.size(), 284u);
    EXPECT_EQ(ChunkValue(received, kDryWet), 70.0);
}

// A --state-out FIFO whose reader went away while the window was open: said as render says
// it, not an end by SIGPIPE.
TEST(EditorWindowCommand, AStateFifoWhoseReaderWentAwaySaysBrokenPipe)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    TempDir dir;
    const std::string fifo = dir / "state.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Not inherited by the command, which would then be a reader of its own.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    HostProcess host({"editor", "--state-out", fifo}, server.Name(), dir / "err.txt");
    Window top = 0;
    const bool shown = WaitFor([&] { return (top = x.TopLevel(kTitle)) != 0 && x.NthChild(top, 0) != 0; });
    close(reader);
    ASSERT_TRUE(shown) << host.Err();
    x.AskToClose(top);
    EXPECT_EQ(host.Wait(), 1) << host.Err();
    EXPECT_NE(host.Err().find("ovelle-host: cannot write " + fifo + ": Broken pipe"), std::string::npos) << host.Err();
}

// "Save Program..." to a FIFO waits on the view's thread for a reader, so the view does not
// end when a signal comes: the command says what it waited for, not that the display did not
// answer, and the edits are written.
TEST(EditorWindowCommand, ASignalWhileSaveProgramWaitsForAReaderSaysSo)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    TempDir dir;
    const std::string fifo = dir / "prog.fxp", state = dir / "s.state";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    HostProcess host({"editor", "--set", "Dry/Wet=70", "--state-out", state}, server.Name(), dir / "err.txt");
    Window top = 0, view = 0;
    ASSERT_TRUE(WaitFor([&] { return (top = x.TopLevel(kTitle)) != 0 && (view = x.NthChild(top, 0)) != 0; }))
        << host.Err();
    ASSERT_TRUE(PickPresetMenuRow(x, view, 23)) << "Save Program...";
    x.Type(fifo);
    x.Tap(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return x.NthChild(view, 0) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.Wait(std::chrono::seconds(10)), 1) << host.Err();
    EXPECT_NE(host.Err().find("ovelle-host: stopped by SIGTERM while Save Program... waited for a reader of " + fifo +
                              "; the state was written to " + state),
              std::string::npos)
        << host.Err();
    EXPECT_EQ(ChunkValue(Slurp(state), kDryWet), 70.0);
}

TEST(EditorWindowCommand, ASignalWhileTheServerIsStoppedEndsItWithTheEditsWritten)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    TempDir dir;
    // The input keeps the level strip repainting, so the view is busy sending pixels when the
    // server stops.
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.5, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::string state = dir / "s.state";
    const IRECT dryWet = RectOf(ERowKind::kKnob, kDryWet);
    for (const SignalCase& c : kEndingSignals)
    {
        SCOPED_TRACE(c.name);
        HostProcess host({"editor", "--input", dir / "in.wav", "--set", "Dry/Wet=70", "--state-out", state},
                         server.Name(), dir / "err.txt");
        Window top = 0, view = 0;
        ASSERT_TRUE(WaitFor([&] { return (top = x.TopLevel(kTitle)) != 0 && (view = x.NthChild(top, 0)) != 0; }))
            << host.Err();
        // An edit in the window, seen on the screen: one wheel step up on Dry/Wet. Compared with
        // the knob once painted whole and settled, not with a frame that is still arriving.
        std::vector<uint32_t> before;
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const std::vector<uint32_t> last = before;
                before = Crop(x.Pixels(view, 760, 600), 760, dryWet);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return before == last &&
                       std::any_of(before.begin(), before.end(), [&](uint32_t p) { return p != before.front(); });
            }));
        x.Click(dryWet.L + 6, dryWet.B - 10, 4);
        ASSERT_TRUE(WaitFor([&] { return Crop(x.Pixels(view, 760, 600), 760, dryWet) != before; }));

        server.Freeze(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(host.pid, c.sig);
        const int code = host.Wait(std::chrono::seconds(8));
        server.Freeze(false);
        EXPECT_EQ(code, 1) << host.Err();
        EXPECT_NE(host.Err().find("the X display did not answer; the state was written to " + state), std::string::npos)
            << host.Err();
        EXPECT_EQ(ChunkValue(Slurp(state), kDryWet), 71.0);
        std::filesystem::remove(state);
        ASSERT_TRUE(WaitFor([&] { return x.TopLevel(kTitle) == 0; }, std::chrono::milliseconds(8000)));
    }
}

TEST(EditorWindowCommand, ASignalEndsItWhileTheServerDoesNotAnswerItsConnection)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    TempDir dir;
    server.Freeze(true);
    HostProcess host({"editor", "--state-out", dir / "s.state"}, server.Name(), dir / "err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(host.pid, SIGTERM);
    const int code = host.Wait(std::chrono::seconds(5));
    server.Freeze(false);
    EXPECT_EQ(code, 1) << host.Err();
    EXPECT_NE(host.Err().find("stopped by SIGTERM while connecting to X display \"" + server.Name() + "\""),
              std::string::npos)
        << host.Err();
    EXPECT_FALSE(std::filesystem::exists(dir / "s.state"));
}

TEST(EditorWindowCommand, RefusalsOnADisplay)
{
    XvfbServer server;
    XvfbServer shallow(16);
    ASSERT_TRUE(server.Running() && shallow.Running()) << "Xvfb did not start";
    TempDir dir;
    struct Case
    {
        const char* what;
        std::string display;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"state file in a missing folder",
         server.Name(),
         {"editor", "--state-out", dir / "no/s.state"},
         "cannot write"},
        {"a 16-bit display", shallow.Name(), {"editor"}, "24-bit TrueColor"},
        {"no server there", ":4711", {"editor"}, "cannot open X display \":4711\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostProcess host(c.args, c.display, dir / "err.txt");
        EXPECT_EQ(host.Wait(), 1);
        EXPECT_NE(host.Err().find(c.message), std::string::npos) << host.Err();
    }
    XClient x(server.Name());
    EXPECT_EQ(x.TopLevel(kTitle), 0u);
}
