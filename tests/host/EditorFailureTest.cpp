// The editor command when memory runs out or a thread cannot be started, on any of its threads,
// or when its view's connection breaks: it ends as on a lost display, with a message and exit
// code 1, the state written once the window was open and every other output as it was; never an
// abort, and never an end by a signal that came meanwhile. The command runs in this
// process (ovelle::RunHostCommand), whose allocation functions, malloc and pthread_create are
// the test's own, so that the allocations of one named thread fail, or thread starts fail.
#include "tests/host/HostTestSupport.h"

#include "host/HostCommand.h"
#include "plugin/EditorLayout.h"
#include "plugin/ParameterTable.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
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

// malloc itself fails, so that the libraries (Xlib, cairo, pixman, FreeType) meet the shortage
// as the program's own code does. Not in the sanitizer builds: their allocator cannot be
// replaced alongside, and these rows then run in the plain and release builds only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define OVELLE_MALLOC_FAILS 1

namespace
{

// When set, malloc, calloc and realloc return null while it returns true. It must not allocate.
std::atomic<bool (*)()> gFailMallocWhen{nullptr};
// When set, counts the calls on the threads it picks.
std::atomic<bool (*)()> gCountMallocsWhen{nullptr};
std::atomic<long> gMallocsCounted{0};

bool MallocFails()
{
    if (bool (*which)() = gCountMallocsWhen.load(std::memory_order_relaxed); which && which())
        gMallocsCounted.fetch_add(1, std::memory_order_relaxed);
    bool (*when)() = gFailMallocWhen.load(std::memory_order_relaxed);
    if (when && when())
    {
        errno = ENOMEM;
        return true;
    }
    return false;
}

} // namespace

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

extern "C" void* malloc(size_t size) noexcept
{
    return MallocFails() ? nullptr : __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept
{
    return MallocFails() ? nullptr : __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) noexcept
{
    return MallocFails() ? nullptr : __libc_realloc(p, size);
}
#endif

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
// The thread the command runs on (it serves the window).
pthread_t gCommandThread;
[[maybe_unused]] bool OnCommandThread()
{
    return pthread_equal(pthread_self(), gCommandThread) != 0;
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
// The test's own helper thread, which watches the window through a connection of its own.
constexpr const char* kHelperThread = "test-helper";
[[maybe_unused]] bool OnEveryThreadButTheTests()
{
    return !OnThread(kHelperThread);
}

// A shortage of memory: malloc fails on the threads `where` picks. With `fromArming`, from the
// moment it is armed, for `ms`. Otherwise the view's thread meets it first in its own code, at
// its next allocation, and it lasts `ms` from then; the other threads meet it from the moment
// it is armed. (cairo does not survive every allocation that fails inside it: a glyph image
// that pixman could not make is used all the same, and the view's thread dies of it in
// cairo_show_text. A view that meets the shortage in its own code ends before cairo does.)
// With 0 ms, it lasts until the command ends.
struct Shortage
{
    bool (*where)() = nullptr;
    int ms = 0;
    bool fromArming = false;
};

#ifdef OVELLE_MALLOC_FAILS
std::atomic<bool (*)()> gShortageWhere{nullptr};
std::atomic<long long> gShortageMs{0};
std::atomic<long long> gShortageEnd{LLONG_MAX};
std::atomic<bool> gViewIsShort{false};

long long NowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

bool InShortage()
{
    bool (*where)() = gShortageWhere.load();
    if (!where || !where() || (!gViewIsShort.load() && OnViewThread()))
        return false;
    return NowNs() < gShortageEnd.load();
}

// For the allocation functions of the program's own code: the view's shortage starts there.
bool StartsTheViewsShortage()
{
    bool (*where)() = gShortageWhere.load();
    if (!where || !where() || !OnViewThread())
        return false;
    if (!gViewIsShort.exchange(true) && gShortageMs.load() > 0)
        gShortageEnd = NowNs() + gShortageMs.load() * 1000000LL;
    return InShortage();
}

// Once the view's thread has allocated nothing for a while; false when the command ended.
bool ViewGoesIdle(const std::atomic<bool>& ended)
{
    gCountMallocsWhen = OnViewThread;
    long seen = -1;
    const bool idle = WaitFor(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const long now = gMallocsCounted.load();
            return ended || std::exchange(seen, now) == now;
        });
    gCountMallocsWhen = nullptr;
    return idle && !ended;
}

void ArmShortage(const Shortage& s)
{
    gShortageWhere = s.where;
    gShortageMs = s.fromArming ? 0 : s.ms;
    gShortageEnd = s.fromArming && s.ms > 0 ? NowNs() + s.ms * 1000000LL : LLONG_MAX;
    gViewIsShort = s.fromArming;
    gFailMallocWhen = s.where ? InShortage : nullptr;
    if (s.where && !s.fromArming)
        gFailAllocationWhen = StartsTheViewsShortage;
}
#else
bool ViewGoesIdle(const std::atomic<bool>&)
{
    return true;
}
void ArmShortage(const Shortage&) {}
#endif

// Every failure the test set up stops.
void Disarm()
{
    gFailAllocationWhen = nullptr;
    gFailThreadStartWhen = nullptr;
    ArmShortage({});
}

// ovelle-host with the arguments, in this process; its exit code and standard error. Nothing
// fails after the command.
CommandResult RunInProcess(std::vector<std::string> args)
{
    args.insert(args.begin(), "ovelle-host");
    std::vector<char*> argv = Argv(args);
    CommandResult r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.code = ovelle::RunHostCommand(int(argv.size()) - 1, argv.data());
    Disarm();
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
    Shortage shortage{}; // armed with the hooks
    bool stop = false;   // SIGTERM once armed
    bool input = true;   // --input plays
    // Dry/Wet dragged 64 px up (to 95 %) before arming, and Left Feedback dragged after.
    bool drag = false;
    bool killView = false;           // once armed, the view's client is killed
    int signalsAfterTheView[2] = {}; // sent once the view's thread has ended
};

// The knob of that parameter dragged 64 px up, as a hand does.
void DragKnobUp(XClient& x, int param)
{
    for (const EditorRow& row : kEditorLayout)
        if (row.kind == ERowKind::kKnob && row.param == param)
        {
            x.Move(row.rect.L + 6, row.rect.B - 2);
            x.Button(1, true);
            for (int step = 1; step <= 8; ++step)
                x.Move(row.rect.L + 6, row.rect.B - 2 - 8 * step);
            x.Button(1, false);
        }
}

// Waits until the view's pixels have changed from `before` and then stay as they are.
bool SettlesAnew(XClient& x, Window view, const std::vector<uint32_t>& before)
{
    std::vector<uint32_t> last;
    return WaitFor(
        [&]
        {
            std::vector<uint32_t> now = x.Pixels(view, kGuiWidth, kGuiHeight);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return now != before && std::exchange(last, now) == now;
        });
}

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
#ifdef OVELLE_MALLOC_FAILS
        // malloc itself: the view's paint meets it, in its own code or in cairo's, and the
        // connections to the server, the view's and the host's, meet it as they close.
        // clang-format off
        {"view thread: malloc fails for 50 ms", true, nullptr, nullptr, true, 0, 1,
         "not enough memory", true, {OnViewThread, 50}},
        {"view thread: malloc fails for 1 s", true, nullptr, nullptr, true, 0, 1,
         "not enough memory", true, {OnViewThread, 1000}},
        {"every thread: malloc fails for 50 ms", true, nullptr, nullptr, true, 0, 1,
         "not enough memory", true, {OnEveryThreadButTheTests, 50}},
        {"every thread: malloc fails for 1 s", true, nullptr, nullptr, true, 0, 1,
         "not enough memory", true, {OnEveryThreadButTheTests, 1000}},
        // Without input the view has nothing to paint: a stop is its only way out.
        {"a stop while the view thread's malloc fails", true, nullptr, nullptr, true, 0, 0,
         "", true, {OnViewThread, 0, true}, true, false},
        {"a stop while every thread's malloc fails for 1 s", true, nullptr, nullptr, true, 0, 0,
         "", true, {OnEveryThreadButTheTests, 1000, true}, true, false},
        // A shortage that outlasts the state's retries: the old state stays, and the
        // connections still close without a round trip that would abort.
        {"a stop while every thread's malloc fails until the end", true, nullptr, nullptr, true, 0, 1,
         "old.state: not enough memory", false, {OnEveryThreadButTheTests, 0, true}, true, false},
        // Xlib itself meets the shortage as it reads the drag's events, and the view's connection
        // breaks: the view says so at once, and the edit before stays.
        {"view thread: malloc fails for 0.5 s during a drag", true, nullptr, nullptr, true, 5000, 1,
         "the editor's view stopped: not enough memory", true, {OnViewThread, 500, true}, false, false, true},
        // The close request read with no memory breaks the window's connection; the display is fine.
        {"command thread: malloc fails while the window is closed", true, nullptr, nullptr, true, 50, 1,
         "ovelle-host: not enough memory", true, {OnCommandThread, 500, true}, false, false},
        // The view's reason for failing needs room its thread could not get.
        {"view thread: malloc fails while the view opens", true, nullptr, nullptr, false, 0, 1,
         "the editor could not open its view: not enough memory", false, {OnViewThread, 0, true}},
        // A signal once the view failed, while the state is tried again and again: it is taken,
        // and told with the failure and what became of the state.
        {"SIGTERM once the view failed, memory back in 1 s", true, nullptr, nullptr, true, 0, 1,
         "the editor's view stopped: not enough memory; SIGTERM came as the editor was ending", true,
         {OnEveryThreadButTheTests, 1000}, false, true, false, false, SIGTERM},
        {"SIGINT once the view failed, memory back in 1 s", true, nullptr, nullptr, true, 0, 1,
         "the editor's view stopped: not enough memory; SIGINT came as the editor was ending", true,
         {OnEveryThreadButTheTests, 1000}, false, true, false, false, SIGINT},
        {"SIGTERM once the view failed, memory short until the end", true, nullptr, nullptr, true, 0, 1,
         "the editor's view stopped: not enough memory; SIGTERM came as the editor was ending; cannot write "
         "DIR/old.state: not enough memory; the old state was kept", false,
         {OnEveryThreadButTheTests, 0}, false, true, false, false, SIGTERM},
        // Two: the one told first, both taken.
        {"SIGHUP and SIGTERM once the view failed, memory short until the end", true, nullptr, nullptr, true, 0, 1,
         "SIGHUP came as the editor was ending; cannot write DIR/old.state: not enough memory; the old state "
         "was kept", false, {OnEveryThreadButTheTests, 0}, false, true, false, false, {SIGHUP, SIGTERM}},
    // clang-format on
#endif
        // The view's client killed from the test's connection, with memory to spare.
        {"the view's client killed",
         true,
         nullptr,
         nullptr,
         true,
         5000,
         1,
         "the editor's view stopped: it lost its X connection",
         true,
         {},
         false,
         false,
         true,
         true},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "old.state") << "old";
        std::ofstream(dir / "old.png") << "old";
        const pthread_t commandThread = pthread_self();
        gCommandThread = commandThread;
        const auto arm = [&]
        {
            gFailAllocationWhen = c.failAllocation;
            gFailThreadStartWhen = c.failThreadStart;
            ArmShortage(c.shortage);
            if (c.stop)
                pthread_kill(commandThread, SIGTERM);
        };
        std::vector<std::string> args = {"editor", "--module", OVELLE_MODULE_FILE, "--set", "Dry/Wet=70"};
        if (c.input)
            args.insert(args.end(), {"--input", dir / "in.wav"});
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
                pthread_setname_np(pthread_self(), kHelperThread);
                if (!c.window)
                    return;
                Window top = 0;
                // Shown: the view has painted, so it has set itself up (a view that fails
                // before it would never have opened) and the command is in its window.
                bool shown = WaitFor(
                    [&]
                    {
                        if (ended)
                            return true;
                        const Window view = (top = x.TopLevel(kTitle)) ? x.NthChild(top, 0) : 0;
                        const std::vector<uint32_t> corner = view ? x.Pixels(view, 8, 8) : std::vector<uint32_t>();
                        return std::any_of(corner.begin(), corner.end(), [](uint32_t p) { return p != 0; });
                    });
                // A stop comes once the view has painted what it shows first: without input it
                // then has nothing to do until the stop.
                if (shown && c.stop)
                    shown = ViewGoesIdle(ended);
                const Window view = top ? x.NthChild(top, 0) : 0;
                if (shown && c.drag)
                {
                    const std::vector<uint32_t> before = x.Pixels(view, kGuiWidth, kGuiHeight);
                    DragKnobUp(x, kDryWet);
                    shown = SettlesAnew(x, view, before);
                }
                if (shown && c.onceShown && !ended)
                    arm();
                if (shown && c.drag)
                    DragKnobUp(x, kLeftFeedback);
                if (shown && c.killView)
                {
                    XKillClient(x.X(), view);
                    XSync(x.X(), False);
                }
                if (shown && c.signalsAfterTheView[0] && WaitFor([&] { return ended || !ThreadRuns("ovelle-view"); }) &&
                    !ended)
                {
                    for (const int sig : c.signalsAfterTheView)
                        if (sig)
                            pthread_kill(commandThread, sig);
                }
                const auto wait = std::chrono::milliseconds(c.closeAfterMs > 0 ? c.closeAfterMs : 20000);
                if (!WaitFor([&] { return ended.load(); }, wait) && top)
                    x.AskToClose(top);
            });
        if (!c.onceShown)
            arm();
        setenv("DISPLAY", server.Name().c_str(), 1);
        const CommandResult r = RunInProcess(args);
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
            std::string message = c.message;
            if (const size_t at = message.find("DIR/"); at != std::string::npos)
                message.replace(at, 4, dir.path + "/");
            EXPECT_NE(first.find(message), std::string::npos) << r.err;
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
            EXPECT_EQ(dryWet, c.drag ? 95.0 : 70.0) << state.size() << " bytes";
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
