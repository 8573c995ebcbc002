// The editor command's three threads together: the host's window thread, the view thread with
// its mouse edits, and the input looped through the instance on the audio thread; then the
// window closed while all of them run.
#include "host/HostCommand.h"
#include "plugin/EditorLayout.h"
#include "plugin/ParameterTable.h"
#include "tests/host/HostTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/controls/XvfbServer.h"

using namespace hosttest;

TEST(EditorWindowThreads, MouseEditsWhileTheInputPlaysThenClose)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 44100, 1.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    ovelle::RenderOptions o;
    o.input = dir / "in.wav";
    o.stateOut = dir / "session.state";
    o.module = OVELLE_MODULE_FILE;
    setenv("DISPLAY", server.Name().c_str(), 1);
    std::atomic<int> code{-1};
    std::string error;
    std::thread editor(
        [&]
        {
            testing::internal::CaptureStdout(); // the module's registration notes
            code = ovelle::RunEditorWindow(o, &error);
            testing::internal::GetCapturedStdout();
        });

    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    Window top = 0;
    ASSERT_TRUE(WaitFor([&] { return (top = x.TopLevel("BriskoOvellePlus")) != 0 && x.NthChild(top, 0) != 0; }));

    // Drags and wheel steps on a knob, and a switch, for a few seconds.
    IRECT knob, toggle;
    for (const EditorRow& row : kEditorLayout)
    {
        if (row.kind == ERowKind::kKnob && row.param == kDryWet)
            knob = row.rect;
        if (row.kind == ERowKind::kSwitch && row.param == kDynamicMode)
            toggle = row.rect;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(3); ++round)
    {
        const bool up = round % 2 == 0;
        x.Move(knob.L + 6, up ? knob.B - 2 : knob.T + 2);
        x.Button(1, true);
        for (int step = 1; step <= 6; ++step)
            x.Move(knob.L + 6, up ? knob.B - 2 - 6 * step : knob.T + 2 + 6 * step);
        x.Button(1, false);
        x.Click(knob.L + 6, knob.B - 10, up ? 4 : 5);
        x.Click((toggle.L + toggle.R) / 2, (toggle.T + toggle.B) / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
    }
    x.AskToClose(top);
    editor.join();
    EXPECT_EQ(code.load(), 0) << error;
    EXPECT_EQ(Slurp(dir / "session.state").size(), 284u);
    EXPECT_EQ(x.TopLevel("BriskoOvellePlus"), 0u);
}
