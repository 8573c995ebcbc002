// The editor command when memory runs out or a thread cannot be started, on any of its threads:
// it ends as on a lost display, with a message and exit code 1, the state written once the
// window was open and every other output as it was; never an abort. The command runs in this
// process (ovelle::RunHostCommand), whose allocation functions and pthread_create are the
// test's own, so that the allocations of one named thread fail, or thread starts fail.
#include "tests/host/HostTestSupport.h"

#include "host/HostCommand.h"
#include "plugin/ParameterTable.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#define OVELLE_ALLOCATION_COUNTERS_ONLY
#include "tests/CountingAllocator.h"
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/controls/XvfbServer.h"

namespace
{

// When set, thread starts fail as when the system has no room for another thread, while it
// returns true.
std::atomic<bool (*)()> gFailThreadStartWhen{nullptr};

} // namespace

// Every thread of the program, the module's too, starts here.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (bool (*when)() = gFailThreadStartWhen.load(); when && when())
        return EAGAIN;
    return real(thread, attr, start, arg);
}

namespace
{

using namespace hosttest;

constexpr const char* kTitle = "BriskoOvellePlus";

// The calling thread's name; allocates nothing.
bool OnThread(const char* name)
{
    char now[16] = {};
    prctl(PR_GET_NAME, now);
    return std::strcmp(now, name) == 0;
}

// True while a thread of that name runs in this process.
bool ThreadRuns(const char* name)
{
    bool found = false;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* task = readdir(tasks))
            if (task->d_name[0] != '.' && !found)
                found = Slurp(std::string("/proc/self/task/") + task->d_name + "/comm") == std::string(name) + "\n";
        closedir(tasks);
    }
    return found;
}

bool OnViewThread()
{
    return OnThread("ovelle-view");
}
bool OnInputThread()
{
    return OnThread("ovelle-input");
}
bool EveryTime()
{
    return true;
}
bool WhileTheViewRuns()
{
    return ThreadRuns("ovelle-view");
}

// ovelle-host with the arguments, in this process; its exit code and standard error.
CommandResult RunInProcess(std::vector<std::string> args)
{
    args.insert(args.begin(), "ovelle-host");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    CommandResult r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.code = ovelle::RunHostCommand(int(argv.size()) - 1, argv.data());
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

struct FailureCase
{
    const char* what;
    bool window;               // in a window with --state-out, else --png
    bool (*failAllocation)();  // allocations fail while it returns true
    bool (*failThreadStart)(); // thread starts fail while it returns true
    bool onceShown;            // armed once the window shows the editor, else from the start
    int closeAfterMs;          // the window is closed this long after it shows; 0: not
    int code;
    const char* message; // in the command's error line, when it fails
    bool stateWritten;   // else the old state file stays
};

TEST(EditorFailure, OutOfMemoryOrNoThreadEndsTheEditorWithAMessageNeverAnAbort)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    const FailureCase cases[] = {
        // The level scopes repaint at every tick while the input plays.
        {"view thread out of memory", true, OnViewThread, nullptr, true, 0, 1,
         "the editor's view stopped: not enough memory", true},
        // The input's loop allocates nothing: it goes back to the first frame of the file it
        // holds, pass after pass, and the window closes as usual.
        {"input thread without memory", true, OnInputThread, nullptr, false, 1500, 0, "", true},
        {"input thread cannot start", true, nullptr, WhileTheViewRuns, false, 0, 1,
         "cannot start the input's thread: Resource temporarily unavailable", true},
        {"no thread starts: the connection's", true, nullptr, EveryTime, false, 0, 1,
         "cannot start a thread to connect: Resource temporarily unavailable", false},
        {"--png, view thread out of memory", false, OnViewThread, nullptr, false, 0, 1,
         "the editor's view stopped: not enough memory", false},
        {"--png, no thread starts: the view's", false, nullptr, EveryTime, false, 0, 1,
         "cannot start the view's thread: Resource temporarily unavailable", false},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "old.state") << "old";
        std::ofstream(dir / "old.png") << "old";
        const auto arm = [&]
        {
            gFailAllocationWhen = c.failAllocation;
            gFailThreadStartWhen = c.failThreadStart;
        };
        std::vector<std::string> args = {"editor",       "--module", OVELLE_MODULE_FILE, "--input",
                                         dir / "in.wav", "--set",    "Dry/Wet=70"};
        for (const std::string& a : c.window ? std::vector<std::string>{"--state-out", dir / "old.state"}
                                             : std::vector<std::string>{"--png", dir / "old.png"})
            args.push_back(a);

        // Arms the hooks once the editor shows, when asked, and closes the window when asked,
        // or when it is still open after a while: a command that goes on fails the test rather
        // than hang it.
        std::atomic<bool> ended{false};
        std::thread helper(
            [&]
            {
                if (!c.window)
                    return;
                Window top = 0;
                const bool shown = WaitFor([&] { return ended || ((top = x.TopLevel(kTitle)) && x.NthChild(top, 0)); });
                if (shown && c.onceShown)
                    arm();
                const auto wait = std::chrono::milliseconds(c.closeAfterMs > 0 ? c.closeAfterMs : 20000);
                if (!WaitFor([&] { return ended.load(); }, wait) && top)
                    x.AskToClose(top);
            });
        if (!c.onceShown)
            arm();
        setenv("DISPLAY", server.Name().c_str(), 1);
        const CommandResult r = RunInProcess(args);
        gFailAllocationWhen = nullptr;
        gFailThreadStartWhen = nullptr;
        ended = true;
        helper.join();

        EXPECT_EQ(r.code, c.code) << r.err;
        const std::string first = FirstErrorLine(r.err);
        if (c.code == 0)
        {
            EXPECT_EQ(first, "") << r.err;
        }
        else
        {
            EXPECT_EQ(first.rfind("ovelle-host: ", 0), 0u) << r.err;
            EXPECT_NE(first.find(c.message), std::string::npos) << r.err;
        }
        EXPECT_EQ(Slurp(dir / "old.png"), "old");
        if (c.stateWritten)
        {
            if (c.code != 0)
            {
                EXPECT_NE(first.find("; the state was written to " + dir / "old.state"), std::string::npos) << r.err;
            }
            const std::string state = Slurp(dir / "old.state");
            double dryWet = 0.0;
            if (state.size() == 284u)
                std::memcpy(&dryWet, state.data() + 4 + 8 * size_t(kDryWet), 8);
            EXPECT_EQ(dryWet, 70.0) << state.size() << " bytes";
        }
        else
        {
            EXPECT_EQ(Slurp(dir / "old.state"), "old");
        }
        EXPECT_EQ(x.TopLevel(kTitle), 0u);
    }
    unsetenv("DISPLAY");
}

} // namespace
