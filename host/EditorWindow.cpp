// ovelle-host editor without --png: the editor in a top-level window of the X display, with the
// input looped through the instance at real-time pace, until the window is closed or a signal
// ends it.
//
// Threads: this thread owns the host's X connection and its window (the view has a connection
// of its own on its own thread and only names this window); the input loop renders on a third.
// On the way out the view goes first, then the window, the input loop, the editor object and
// the instance; after a signal the state is written before all of them (it needs only the
// instance), since the server may have stopped answering.
//
// SIGINT, SIGTERM and SIGHUP are answered at every moment: a server that accepts the connection
// but never answers, or a FIFO without a reader, is waited for only until a signal comes, and
// once the window is open no wait on the server outlasts a few seconds on the way out.
//
// Running out of memory, or a thread that cannot be started, ends the editor as a lost display
// does: on the view's thread the kit ends the view and says so through the native parent (as it
// does when the view's own connection breaks), on the input's thread the loop ends and says so;
// both wake the event loop through a pipe. Once the window is open the state is still written.
// Before that, nothing is. A signal that comes meanwhile is taken and told with the rest.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "host/EditorSession.h"
#include "host/HostCommand.h"
#include "host/HostState.h"
#include "platform/aax/AAX_IStandInPresets.h"
#include "platform/aax/AAX_NativeParent.h"
#include "platform/common/FailureText.h"
#include "platform/common/OutputFile.h"
#include "platform/common/XConnectionEnd.h"
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ovelle
{

namespace
{

constexpr const char* kWindowTitle = "BriskoOvellePlus";
// A loop this far behind its clock (a stopped process, a slow machine) starts its clock again
// rather than rush to catch up.
constexpr auto kMaxLag = std::chrono::seconds(1);
// On the way out, how long the host's own calls on a server that stopped answering may wait.
constexpr auto kServerWait = std::chrono::milliseconds(1500);
// How long, after the view's connection broke, the host's own connection is watched for the
// server's end: both go at once when the server goes.
constexpr auto kServerGoneWait = std::chrono::milliseconds(250);
// How often a FIFO is tried for a reader.
constexpr int kFifoPollMs = 50;

// Blocks the signals that end the editor in this thread and in every thread started from here
// on, and delivers them through a descriptor the event loop polls. Signals the caller ignores
// (nohup) stay ignored. The old mask comes back on destruction, once those that came are taken:
// the editor has said how it ended by then, and none of them may end it by its default action
// before.
class SignalWatch
{
public:
    SignalWatch()
    {
        sigemptyset(&mSet);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        {
            struct sigaction old
            {
            };
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
                sigaddset(&mSet, sig);
        }
        pthread_sigmask(SIG_BLOCK, &mSet, &mOld);
        mFd = signalfd(-1, &mSet, SFD_NONBLOCK | SFD_CLOEXEC);
        // Without the descriptor the signals keep their usual effect: better than none.
        if (mFd < 0)
            pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
    }
    ~SignalWatch()
    {
        if (mFd >= 0)
        {
            signalfd_siginfo info{};
            while (read(mFd, &info, sizeof info) == ssize_t(sizeof info))
            {
            }
            close(mFd);
        }
        pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int Fd() const { return mFd; }
    // True once one of the signals arrived (it stays true).
    bool Arrived()
    {
        signalfd_siginfo info{};
        if (mSignal == 0 && mFd >= 0 && read(mFd, &info, sizeof info) == ssize_t(sizeof info))
            mSignal = int(info.ssi_signo);
        return mSignal != 0;
    }
    // Waits up to ms for a signal (forever when negative); true once one arrived.
    bool Wait(int ms)
    {
        if (Arrived() || mFd < 0)
            return Arrived();
        pollfd p{mFd, POLLIN, 0};
        poll(&p, 1, ms);
        return Arrived();
    }
    // "SIGINT" and so on, for messages.
    std::string Name() const
    {
        switch (mSignal)
        {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(mSignal);
        }
    }

private:
    sigset_t mSet{};
    sigset_t mOld{};
    int mFd = -1;
    int mSignal = 0;
};

// While it lives, breaks the given connection's socket for reading when a signal arrives or a
// time limit passes, whichever comes first: a call blocked on a server that does not answer
// then returns as on a lost connection. Only the reading side is shut, so that Xlib's writes
// fail quietly instead of raising SIGPIPE.
class StallGuard
{
public:
    // signalFd -1: no signal; limit zero: no time limit.
    StallGuard(int socketFd, int signalFd, std::chrono::milliseconds limit)
    {
        if (socketFd < 0 || pipe2(mDone, O_CLOEXEC) != 0)
            return;
        // Without a thread (none can be started) the call goes unguarded: better than none.
        try
        {
            mThread = std::thread(
                [this, socketFd, signalFd, limit]
                {
                    pollfd fds[2] = {{mDone[0], POLLIN, 0}, {signalFd, POLLIN, 0}};
                    const int n = poll(fds, 2, limit.count() > 0 ? int(limit.count()) : -1);
                    if (n > 0 && (fds[0].revents & POLLIN))
                        return;
                    mFired = n > 0 ? Fired::kSignal : Fired::kTime;
                    shutdown(socketFd, SHUT_RD);
                });
        }
        catch (const std::system_error&)
        {
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    ~StallGuard()
    {
        if (mThread.joinable())
        {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = write(mDone[1], &byte, 1);
            mThread.join();
        }
        for (const int fd : mDone)
            if (fd >= 0)
                close(fd);
    }
    StallGuard(const StallGuard&) = delete;
    StallGuard& operator=(const StallGuard&) = delete;

    enum class Fired
    {
        kNo,
        kSignal,
        kTime
    };
    // Only once the guarded call returned.
    Fired What() const { return mFired.load(); }

private:
    int mDone[2] = {-1, -1};
    std::thread mThread;
    std::atomic<Fired> mFired{Fired::kNo};
};

int QuietIOError(Display*)
{
    return 0;
}

// XOpenDisplay on a thread of its own: a server that accepts the connection and then never
// answers would hold the caller there for good. The caller waits for it or for a signal; after
// a signal the thread is left behind (the process is about to end) and keeps only this.
struct PendingConnection
{
    std::mutex lock;
    Display* display = nullptr;
    bool done = false;
    int wake[2] = {-1, -1};

    ~PendingConnection()
    {
        for (const int fd : wake)
            if (fd >= 0)
                close(fd);
    }
};

// The host's connection and its top-level window.
class HostDisplay
{
public:
    HostDisplay() = default;
    ~HostDisplay()
    {
        Close();
        if (mCutFd >= 0)
            close(mCutFd);
    }
    HostDisplay(const HostDisplay&) = delete;
    HostDisplay& operator=(const HostDisplay&) = delete;

    enum class Opened
    {
        kYes,
        kNo,
        kSignal
    };
    Opened Open(SignalWatch& signals, std::string* error)
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
        {
            *error = "no X display for the editor window: DISPLAY is not set (run it under xvfb-run, or write a "
                     "picture with --png FILE)";
            return Opened::kNo;
        }
        // Before any other Xlib call: the view's thread uses Xlib too.
        XInitThreads();
        // Before the view installs its handlers, which pass this connection's errors on to it.
        XSetIOErrorHandler(QuietIOError);
        auto pending = std::make_shared<PendingConnection>();
        if (pipe2(pending->wake, O_CLOEXEC) != 0)
        {
            *error = std::string("cannot open X display \"") + name + "\": no pipe: " + std::strerror(errno);
            return Opened::kNo;
        }
        try
        {
            std::thread(
                [pending]
                {
                    Display* display = XOpenDisplay(nullptr);
                    std::lock_guard<std::mutex> lock(pending->lock);
                    pending->display = display;
                    pending->done = true;
                    const char byte = 1;
                    [[maybe_unused]] const ssize_t n = write(pending->wake[1], &byte, 1);
                })
                .detach();
        }
        catch (const std::system_error& e)
        {
            *error = std::string("cannot open X display \"") + name +
                     "\": cannot start a thread to connect: " + e.code().message();
            return Opened::kNo;
        }
        bool done = false;
        while (!done && !signals.Arrived())
        {
            pollfd fds[2] = {{pending->wake[0], POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
            poll(fds, 2, -1);
            std::lock_guard<std::mutex> lock(pending->lock);
            done = pending->done;
            mDisplay = pending->display;
        }
        if (signals.Arrived())
        {
            *error = "stopped by " + signals.Name() + " while connecting to X display \"" + name + "\"";
            return Opened::kSignal;
        }
        if (!mDisplay)
        {
            *error = std::string("cannot open X display \"") + name + "\"";
            return Opened::kNo;
        }
        mCutFd = fcntl(ConnectionNumber(mDisplay), F_DUPFD_CLOEXEC, 0);
        XSetIOErrorExitHandler(mDisplay, OnConnectionLost, this);
        return Opened::kYes;
    }

    // False when the connection broke or, with a signal, was broken off.
    bool CreateWindow(int width, int height, SignalWatch& signals)
    {
        StallGuard guard(mCutFd, signals.Fd(), std::chrono::milliseconds(0));
        Display* d = mDisplay;
        const int screen = DefaultScreen(d);
        mWindow = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                      BlackPixel(d, screen), BlackPixel(d, screen));
        XStoreName(d, mWindow, kWindowTitle);
        XChangeProperty(d, mWindow, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(kWindowTitle),
                        int(std::strlen(kWindowTitle)));
        XClassHint cls{const_cast<char*>("ovelle-host"), const_cast<char*>(kWindowTitle)};
        XSetClassHint(d, mWindow, &cls);
        // The editor has one size.
        XSizeHints size{};
        size.flags = PMinSize | PMaxSize;
        size.min_width = size.max_width = width;
        size.min_height = size.max_height = height;
        XSetWMNormalHints(d, mWindow, &size);
        mProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
        mDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d, mWindow, &mDelete, 1);
        XSelectInput(d, mWindow, StructureNotifyMask);
        XMapWindow(d, mWindow);
        XSync(d, False);
        return !mLost.load();
    }

    // Destroys the window and ends the connection, waiting a bounded time for a server that
    // stopped answering, and without an Xlib round trip: memory may be short here.
    void Close()
    {
        if (!mDisplay)
            return;
        mWentAway = mLost.load() || mGone;
        if (!mWentAway)
        {
            StallGuard guard(mCutFd, -1, kServerWait);
            if (mWindow && !mWindowGone)
                XDestroyWindow(mDisplay, mWindow);
            EndXConnection(mDisplay, [this] { return mLost.load(); });
            if (guard.What() == StallGuard::Fired::kTime)
                mStalled = true;
        }
        XCloseDisplay(mDisplay);
        mDisplay = nullptr;
        mWindow = 0;
    }

    // Serves the window's events until it is closed, the connection is lost, a signal comes or
    // `wakeFd` becomes readable.
    void Run(SignalWatch& signals, int wakeFd)
    {
        for (;;)
        {
            while (!mLost.load() && XPending(mDisplay) > 0)
            {
                XEvent event;
                XNextEvent(mDisplay, &event);
                if (event.type == ClientMessage && event.xclient.window == mWindow &&
                    Atom(event.xclient.message_type) == mProtocols && Atom(event.xclient.data.l[0]) == mDelete)
                    return;
                if (event.type == DestroyNotify && event.xdestroywindow.window == mWindow)
                {
                    mWindowGone = true;
                    return;
                }
            }
            if (mLost.load())
                return;
            pollfd fds[3] = {{ConnectionNumber(mDisplay), POLLIN, 0}, {signals.Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            poll(fds, 3, 1000);
            if ((fds[1].revents & POLLIN) && signals.Arrived())
                return;
            if (fds[2].revents & POLLIN)
                return;
        }
    }

    // Whether the server has closed this connection (it went away), waiting up to `wait` for
    // that to show: a view whose own connection broke may have seen it first. Before Close.
    bool ServerGone(std::chrono::milliseconds wait)
    {
        if (!mLost.load() && mCutFd >= 0)
        {
            pollfd p{mCutFd, POLLRDHUP, 0};
            mGone = poll(&p, 1, int(wait.count())) > 0;
        }
        return mLost.load() || mGone;
    }

    Display* X() const { return mDisplay; }
    unsigned long WindowId() const { return mWindow; }
    // True when the connection broke before Close.
    bool Lost() const { return mDisplay ? mLost.load() || mGone : mWentAway; }
    // Once Lost: it broke for lack of memory on this side, not because the server went away.
    bool ShortOfMemory() const { return mShortOfMemory && !mGone; }
    // True when the server stopped answering on the way out (and the connection was let go).
    bool Stalled() const { return mStalled; }

private:
    // Xlib calls this when the connection breaks; returning keeps the process alive, and the
    // connection's calls do nothing from then on.
    static void OnConnectionLost(Display*, void* self)
    {
        auto* display = static_cast<HostDisplay*>(self);
        if (!display->mLost.load())
            display->mShortOfMemory = BrokeForLackOfMemory(display->mCutFd, errno);
        display->mLost.store(true);
    }

    Display* mDisplay = nullptr;
    int mCutFd = -1;
    bool mStalled = false;
    bool mWentAway = false;
    ::Window mWindow = 0;
    Atom mProtocols = 0;
    Atom mDelete = 0;
    bool mWindowGone = false;
    std::atomic<bool> mLost{false};
    bool mGone = false;
    bool mShortOfMemory = false;
};

// A pipe whose reading end the event loop polls: the editor's other threads write a byte to
// it when they fail.
struct WakePipe
{
    int fds[2] = {-1, -1};
    WakePipe() { [[maybe_unused]] const int r = pipe2(fds, O_CLOEXEC | O_NONBLOCK); }
    ~WakePipe()
    {
        for (const int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    bool Ok() const { return fds[0] >= 0; }
    int ReadFd() const { return fds[0]; }
    int WriteFd() const { return fds[1]; }
};

// The input, looped through the instance at real-time pace on a thread of its own. The thread
// reads the file itself: nothing is heard, so a block that comes late costs nothing. A read
// error stops the input with a warning; running out of memory (or a thread that cannot start)
// is a failure that ends the editor: Failed() then, and a byte to the wake descriptor.
class InputLoop
{
public:
    InputLoop() = default;
    ~InputLoop() { Stop(); }
    InputLoop(const InputLoop&) = delete;
    InputLoop& operator=(const InputLoop&) = delete;

    void Start(EditorSession* session, int wakeFd)
    {
        mWakeFd = wakeFd;
        try
        {
            mThread = std::thread([this, session] { Run(*session); });
        }
        catch (const std::system_error& e)
        {
            Fail("cannot start the input's thread: ", e.what());
        }
        catch (const std::bad_alloc&)
        {
            Fail("cannot start the input's thread: ", "not enough memory");
        }
    }
    // Any thread, after Start.
    bool Failed() const { return mFailed.load(std::memory_order_acquire); }
    const char* Failure() const { return mFailure; }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mStop = true;
        }
        mSignal.notify_all();
        if (mThread.joinable())
            mThread.join();
    }

private:
    void Fail(const char* what, const char* why) noexcept
    {
        std::snprintf(mFailure, sizeof mFailure, "%s%s", what, why);
        mFailed.store(true, std::memory_order_release);
        if (mWakeFd < 0)
            return;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(mWakeFd, &byte, 1);
    }

    void Run(EditorSession& session)
    {
        // For debuggers, top -H and tests.
        pthread_setname_np(pthread_self(), "ovelle-input");
        try
        {
            Loop(session);
        }
        catch (...)
        {
            char why[sizeof mFailure];
            DescribeFailure(why, sizeof why);
            Fail("the input stopped: ", why);
        }
    }

    void Loop(EditorSession& session)
    {
        using Clock = std::chrono::steady_clock;
        const std::chrono::duration<double> blockTime(double(EditorInput::kBlock) / session.instance->SampleRate());
        auto start = Clock::now();
        long long blocks = 0;
        std::unique_lock<std::mutex> lock(mLock);
        while (!mStop)
        {
            lock.unlock();
            std::string error;
            const int64_t got = session.RenderInputBlock(true, &error);
            lock.lock();
            if (got < 0 && session.InstanceFailed())
            {
                Fail("the input stopped: ", error.c_str());
                return;
            }
            if (got < 0)
                std::fprintf(stderr, "ovelle-host: warning: %s; the input stops here\n", error.c_str());
            if (got <= 0)
                return;
            ++blocks;
            const auto due = start + std::chrono::duration_cast<Clock::duration>(blockTime * double(blocks));
            if (Clock::now() - due > kMaxLag)
            {
                start = Clock::now();
                blocks = 0;
                continue;
            }
            mSignal.wait_until(lock, due, [&] { return mStop; });
        }
    }

    std::thread mThread;
    std::mutex mLock;
    std::condition_variable mSignal;
    bool mStop = false;
    int mWakeFd = -1;
    char mFailure[160] = {};
    std::atomic<bool> mFailed{false};
};

// A FIFO opens for writing only once it has a reader. Waits for one without blocking, so that
// a signal still ends the wait; the descriptor that found the reader is kept in `held` until
// the state file holds one of its own, so the reader never sees the FIFO without a writer.
// False when a signal came first. Anything else is left to the state file to report.
bool WaitForReader(const std::string& path, SignalWatch& signals, int* held)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
        return true;
    for (;;)
    {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
        {
            *held = fd;
            return true;
        }
        if (errno != ENXIO)
            return true;
        if (signals.Wait(kFifoPollMs))
            return false;
    }
}

// A thread left behind in Xlib (the view's, in the module, using the instance and the editor;
// or the one connecting to the server): the process ends here, with nothing destroyed, not
// even the libraries' own state.
[[noreturn]] void LeaveBehind(const std::string& message)
{
    std::fprintf(stderr, "ovelle-host: %s\n", message.c_str());
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(kExitFailure);
}

} // namespace

namespace
{

// What --state-out gets: opened when the window opens, so that a file that cannot be written
// is known before any work in the window; written once, at the end. The editor may be ending
// because memory ran out, and memory may still be short then: an attempt that fails for lack
// of it is made again for a bounded time, and what the messages add is prepared at the open.
class StateOutput
{
public:
    // False, with *error, when the file cannot be written or a signal ended the wait for a
    // FIFO's reader.
    bool Open(const std::string& path, SignalWatch& signals, std::string* error)
    {
        int reader = -1;
        if (!WaitForReader(path, signals, &reader))
        {
            *error = "stopped by " + signals.Name() + " while waiting for a reader of " + path;
            return false;
        }
        const bool opened = mFile.Open(path, error);
        if (reader >= 0)
            close(reader);
        if (!opened)
            return false;
        mPath = path;
        mNoMemory = "cannot write " + path + ": not enough memory";
        // A file is replaced only once it was written whole.
        struct stat st
        {
        };
        if (mFile.GetKind() == OutputFile::Kind::Replace && stat(mFile.Target().c_str(), &st) == 0)
            mNoMemory += "; the old state was kept";
        mWrittenNote = "; the state was written to " + path;
        return true;
    }

    // Writes the instance's state, once: later calls do nothing. Never throws.
    void Save(AAX_CEffectParameters& params) noexcept
    {
        if (mPath.empty() || mStep != Step::kBytes || mFailed || mWritten)
            return;
        const auto giveUp = std::chrono::steady_clock::now() + kShortMemoryWait;
        for (;;)
        {
            bool shortOfMemory = false;
            try
            {
                if (Attempt(params))
                    return;
            }
            catch (const std::bad_alloc&)
            {
                shortOfMemory = true;
                if (!AfterShortage())
                    return;
            }
            if (std::chrono::steady_clock::now() >= giveUp)
            {
                mFailed = true;
                if (shortOfMemory)
                    mError.swap(mNoMemory);
                return;
            }
            std::this_thread::sleep_for(kShortMemoryRetry);
        }
    }

    bool Failed() const { return mFailed; }
    const std::string& Error() const { return mError; }
    // What a message adds once the state was written.
    const char* WrittenNote() const { return mWritten ? mWrittenNote.c_str() : ""; }

private:
    // How long a write that meets a shortage of memory is tried again, and how often.
    static constexpr auto kShortMemoryWait = std::chrono::seconds(2);
    static constexpr auto kShortMemoryRetry = std::chrono::milliseconds(20);

    enum class Step
    {
        kBytes,
        kWrite,
        kWriting,
        kCommit
    };

    // One go: true once it is over (written, or failed for good); false to go again.
    bool Attempt(AAX_CEffectParameters& params)
    {
        if (mReopen)
        {
            if (!mFile.Open(mPath, &mError))
                return Fail();
            mReopen = false;
        }
        if (mStep == Step::kBytes)
        {
            // The instance answers a shortage of memory as a state it cannot give.
            if (StateFileBytes(params, mPath, &mBytes, &mError) != kExitOk)
                return false;
            mStep = Step::kWrite;
        }
        if (mStep == Step::kWrite)
        {
            mStep = Step::kWriting;
            if (!mFile.Write(mBytes.data(), mBytes.size(), &mError))
                return Fail();
            mStep = Step::kCommit;
        }
        if (!mFile.Commit(&mError))
            return Fail();
        mWritten = true;
        return true;
    }
    // After a failed allocation: false when it cannot be tried again. A write that failed is
    // not; a commit can be once the file is as it was before it (a device or FIFO has received
    // nothing before its commit allocates; a replaced file is written afresh).
    bool AfterShortage()
    {
        if (mStep == Step::kWriting)
        {
            mFailed = true;
            mError.swap(mNoMemory);
            return false;
        }
        if (mStep == Step::kCommit && mFile.GetKind() != OutputFile::Kind::Spool &&
            mFile.GetKind() != OutputFile::Kind::Direct)
        {
            mReopen = true;
            mStep = Step::kWrite;
        }
        return true;
    }
    bool Fail()
    {
        mFailed = true;
        return true;
    }

    OutputFile mFile;
    std::string mPath;
    std::vector<uint8_t> mBytes;
    Step mStep = Step::kBytes;
    bool mReopen = false;
    bool mWritten = false;
    bool mFailed = false;
    std::string mError;
    std::string mNoMemory;
    std::string mWrittenNote;
};

// The editor in its window. Declared in the order that makes every way out safe: the view
// goes first (with the editor object), then the input loop, the window and the instance.
struct WindowSession
{
    explicit WindowSession(const RenderOptions& o) : options(o) {}

    const RenderOptions& options;
    SignalWatch signals;
    HostDisplay display;
    EditorSession session;
    StateOutput state;
    WakePipe wake;
    AAX_NativeParent parent;
    InputLoop input;
    EditorObject editor;
    // Why this thread stopped serving the window, when it failed.
    char failure[160] = {};
};

// Opens everything, up to the view in the window. An exit code; LeaveBehind when a thread
// would be left in Xlib.
int OpenWindow(WindowSession& w, std::string* error)
{
    switch (w.display.Open(w.signals, error))
    {
    case HostDisplay::Opened::kYes: break;
    case HostDisplay::Opened::kNo: return kExitFailure;
    case HostDisplay::Opened::kSignal: LeaveBehind(*error);
    }
    if (const int code = w.session.Open(w.options, error); code != kExitOk)
        return code;
    if (!w.options.stateOut.empty() && !w.state.Open(w.options.stateOut, w.signals, error))
        return kExitFailure;
    const auto stopped = [&](const char* what)
    {
        *error = "stopped by " + w.signals.Name() + " while " + what;
        return kExitFailure;
    };
    if (w.signals.Arrived())
        return stopped("starting");
    if (!w.wake.Ok())
    {
        *error = std::string("no pipe for the editor's threads: ") + std::strerror(errno);
        return kExitFailure;
    }
    if (!w.editor.Create(*w.session.module->Effect(), *w.session.instance, error))
        return kExitFailure;
    if (!w.display.CreateWindow(w.editor.Width(), w.editor.Height(), w.signals))
    {
        if (w.signals.Arrived())
            return stopped("opening the window");
        *error = w.display.ShortOfMemory() ? "not enough memory" : "the X display went away";
        return kExitFailure;
    }
    w.parent.kind = AAX_NativeParent::kX11Window;
    w.parent.display = DisplayString(w.display.X());
    w.parent.window = w.display.WindowId();
    w.parent.viewFailedFd = w.wake.WriteFd();
    if (const AAX_Result r = w.editor.SetViewContainer(&w.parent); r != AAX_SUCCESS)
    {
        if (w.parent.viewAbandoned)
            LeaveBehind("the X display did not answer while the editor opened its view");
        *error = "the editor could not open its view: " +
                 (w.parent.error.empty() ? "code " + std::to_string(r) : w.parent.error);
        return kExitFailure;
    }
    return kExitOk;
}

// Plays the input and serves the window until it is closed, the display is lost, a signal
// comes or a thread fails. Nothing is thrown past the view: what stops this thread is told as
// a failed view or input is.
void Serve(WindowSession& w)
{
    try
    {
        if (w.session.input.IsOpen())
            w.input.Start(&w.session, w.wake.WriteFd());
        w.display.Run(w.signals, w.wake.ReadFd());
    }
    catch (...)
    {
        DescribeFailure(w.failure, sizeof w.failure);
    }
}

// Why the editor ended on its own, besides the display: this thread, the view's or the
// input's; null when none did.
const char* Failure(const WindowSession& w, const char** prefix)
{
    *prefix = "";
    if (w.failure[0])
        return w.failure;
    if (w.parent.viewFailed.load(std::memory_order_acquire))
    {
        *prefix = "the editor's view stopped: ";
        return w.parent.viewFailure;
    }
    return w.input.Failed() ? w.input.Failure() : nullptr;
}

void SaveState(WindowSession& w)
{
    w.state.Save(w.session.instance->Parameters());
}

// Removes the view. One that does not end is left behind in Xlib, with the process.
void CloseView(WindowSession& w)
{
    w.editor.SetViewContainer(nullptr);
    if (!w.parent.viewAbandoned)
        return;
    SaveState(w);
    std::string why = "the X display did not answer";
    // A program save into a FIFO holds the view until a reader comes; the display answered.
    AAX_IStandInPresets* presets = w.session.instance->Parameters().StandInPresets();
    if (const std::string fifo = presets ? presets->ProgramFileWaitsForReader() : ""; !fifo.empty())
        why = (w.signals.Arrived() ? "stopped by " + w.signals.Name() : std::string("the window was closed")) +
              " while Save Program... waited for a reader of " + fifo;
    LeaveBehind(w.state.Failed() ? w.state.Error() : why + w.state.WrittenNote());
}

// After a signal or a failure: the server may have stopped answering, which can leave the
// view behind, and memory may be short. The session's edits go first, from the instance (a
// failed view makes none once it has told its failure).
void EndAfterSignal(WindowSession& w)
{
    SaveState(w);
    CloseView(w);
    // A view whose connection broke as the server went away: then that is what to say.
    if (w.parent.viewFailed.load(std::memory_order_acquire))
        w.display.ServerGone(kServerGoneWait);
    w.display.Close();
    w.input.Stop();
}

// After the window was closed or the display lost: the view ends first, so that an edit it is
// still making (a program being loaded) is in the state.
void EndAfterClose(WindowSession& w)
{
    CloseView(w);
    w.display.Close();
    w.input.Stop();
    SaveState(w);
}

// The exit code, and the message, of an editor that ended; `stopped` when a signal ended it.
int Outcome(WindowSession& w, bool stopped, std::string* error)
{
    const char* prefix = "";
    const char* failure = Failure(w, &prefix);
    const bool threadFailed = failure != nullptr;
    // A display that went away took the view's connection with it; this thread's connection
    // broken for lack of memory is said as such.
    if (w.display.Lost() && (!failure || failure == w.parent.viewFailure))
    {
        prefix = "";
        failure = w.display.ShortOfMemory() ? "not enough memory" : "the X display went away";
    }
    else if (!failure && w.display.Stalled())
    {
        failure = "the X display did not answer";
    }
    if (!failure && !w.state.Failed())
        return kExitOk;
    // Into the room reserved at the open: memory may be short.
    error->assign(prefix).append(failure ? failure : "");
    const auto part = [&]() -> std::string& { return error->append(error->empty() ? "" : "; "); };
    // One that came after a thread failed was taken while the editor ended.
    if (threadFailed && !stopped && w.signals.Arrived())
        part().append(w.signals.Name()).append(" came as the editor was ending");
    if (w.state.Failed())
        part().append(w.state.Error());
    else
        error->append(w.state.WrittenNote());
    return kExitFailure;
}

int RunWindow(const RenderOptions& o, std::string* error)
{
    // Nothing may allocate once the view is open, until the state is written; the message at
    // the end is put together in this room, while memory may be short.
    error->reserve(512 + 2 * o.stateOut.size());
    WindowSession w(o);
    if (const int code = OpenWindow(w, error); code != kExitOk)
        return code;
    Serve(w);
    const char* prefix = nullptr;
    const bool stopped = w.signals.Arrived();
    const bool failed = Failure(w, &prefix) != nullptr;
    if (stopped || failed)
        EndAfterSignal(w);
    else
        EndAfterClose(w);
    const int code = Outcome(w, stopped, error);
    // Said while the signals are still taken, so that none ends the editor before it is.
    if (code != kExitOk)
    {
        std::fprintf(stderr, "ovelle-host: %s\n", error->c_str());
        error->clear();
    }
    return code;
}

} // namespace

int RunEditorWindow(const RenderOptions& o, std::string* error)
{
    // A reader of --state-out that went away is an error to report, as in render.
    signal(SIGPIPE, SIG_IGN);
    try
    {
        return RunWindow(o, error);
    }
    catch (const std::system_error& e)
    {
        // Only before the view opened: nothing was written. (Out of memory there goes to the
        // command's own handler, which says the same.)
        *error = "cannot start a thread: " + e.code().message() + "; nothing was written";
        return kExitFailure;
    }
}

} // namespace ovelle
