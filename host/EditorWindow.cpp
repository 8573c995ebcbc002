// ovelle-host editor without --png: the editor in a top-level window of the X display, with the
// input looped through the instance at real-time pace, until the window is closed or a signal
// ends it.
//
// Threads: this thread owns the host's X connection and its window (the view has a connection
// of its own on its own thread and only names this window); the input loop renders on a third.
// On the way out the view goes first, then the window, the input loop, the editor object and
// the instance.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/EditorSession.h"
#include "host/HostCommand.h"
#include "host/HostState.h"
#include "host/OutputFile.h"
#include "platform/aax/AAX_NativeParent.h"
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

// Blocks the signals that end the editor in this thread and in every thread started from here
// on, and delivers them through a descriptor the event loop polls. Signals the caller ignores
// (nohup) stay ignored. The old mask comes back on destruction.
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
            close(mFd);
        pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int Fd() const { return mFd; }
    // True once one of the signals arrived.
    bool Arrived()
    {
        signalfd_siginfo info{};
        return mFd >= 0 && read(mFd, &info, sizeof info) == ssize_t(sizeof info);
    }

private:
    sigset_t mSet{};
    sigset_t mOld{};
    int mFd = -1;
};

int QuietIOError(Display*)
{
    return 0;
}

// Xlib calls this when the connection breaks; returning keeps the process alive, and the
// connection's calls do nothing from then on.
void OnConnectionLost(Display*, void* lost)
{
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

// The host's connection and its top-level window.
class HostDisplay
{
public:
    HostDisplay() = default;
    ~HostDisplay()
    {
        DestroyWindow();
        if (mDisplay)
            XCloseDisplay(mDisplay);
    }
    HostDisplay(const HostDisplay&) = delete;
    HostDisplay& operator=(const HostDisplay&) = delete;

    bool Open(std::string* error)
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
        {
            *error = "no X display for the editor window: DISPLAY is not set (run it under xvfb-run, or write a "
                     "picture with --png FILE)";
            return false;
        }
        // Before any other Xlib call: the view's thread uses Xlib too.
        XInitThreads();
        // Before the view installs its handlers, which pass this connection's errors on to it.
        XSetIOErrorHandler(QuietIOError);
        mDisplay = XOpenDisplay(nullptr);
        if (!mDisplay)
        {
            *error = std::string("cannot open X display \"") + name + "\"";
            return false;
        }
        XSetIOErrorExitHandler(mDisplay, OnConnectionLost, &mLost);
        return true;
    }

    bool CreateWindow(int width, int height)
    {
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

    void DestroyWindow()
    {
        if (!mDisplay || !mWindow)
            return;
        if (!mWindowGone)
            XDestroyWindow(mDisplay, mWindow);
        XSync(mDisplay, False);
        mWindow = 0;
    }

    // Serves the window's events until it is closed, the connection is lost or a signal comes.
    void Run(SignalWatch& signals)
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
            pollfd fds[2] = {{ConnectionNumber(mDisplay), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
            poll(fds, 2, 1000);
            if ((fds[1].revents & POLLIN) && signals.Arrived())
                return;
        }
    }

    Display* X() const { return mDisplay; }
    unsigned long WindowId() const { return mWindow; }
    bool Lost() const { return mLost.load(); }

private:
    Display* mDisplay = nullptr;
    ::Window mWindow = 0;
    Atom mProtocols = 0;
    Atom mDelete = 0;
    bool mWindowGone = false;
    std::atomic<bool> mLost{false};
};

// The input, looped through the instance at real-time pace on a thread of its own. The thread
// reads the file itself: nothing is heard, so a block that comes late costs nothing.
class InputLoop
{
public:
    InputLoop() = default;
    ~InputLoop() { Stop(); }
    InputLoop(const InputLoop&) = delete;
    InputLoop& operator=(const InputLoop&) = delete;

    void Start(EditorSession* session)
    {
        mThread = std::thread([this, session] { Run(*session); });
    }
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
    void Run(EditorSession& session)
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
};

} // namespace

int RunEditorWindow(const RenderOptions& o, std::string* error)
{
    // Declared in the order that makes every way out safe: the view goes first (with the
    // editor object), then the input loop, the window and the instance.
    SignalWatch signals;
    HostDisplay display;
    if (!display.Open(error))
        return kExitFailure;
    EditorSession session;
    if (const int code = session.Open(o, error); code != kExitOk)
        return code;
    // Opened now, so that a file that cannot be written is known before any work in the window.
    OutputFile stateOut;
    if (!o.stateOut.empty() && !stateOut.Open(o.stateOut, error))
        return kExitFailure;
    AAX_NativeParent parent;
    InputLoop input;
    EditorObject editor;
    if (!editor.Create(*session.module->Effect(), *session.instance, error))
        return kExitFailure;
    if (!display.CreateWindow(editor.Width(), editor.Height()))
    {
        *error = "the X display went away";
        return kExitFailure;
    }
    parent.kind = AAX_NativeParent::kX11Window;
    parent.display = DisplayString(display.X());
    parent.window = display.WindowId();
    if (const AAX_Result r = editor.SetViewContainer(&parent); r != AAX_SUCCESS)
    {
        *error = "the editor could not open its view: " +
                 (parent.error.empty() ? "code " + std::to_string(r) : parent.error);
        return kExitFailure;
    }
    if (session.input.IsOpen())
        input.Start(&session);

    display.Run(signals);

    editor.SetViewContainer(nullptr);
    display.DestroyWindow();
    input.Stop();
    if (!o.stateOut.empty())
    {
        std::vector<uint8_t> bytes;
        if (const int code = StateFileBytes(session.instance->Parameters(), o.stateOut, &bytes, error); code != kExitOk)
            return code;
        if (!stateOut.Write(bytes.data(), bytes.size(), error) || !stateOut.Commit(error))
            return kExitFailure;
    }
    if (display.Lost())
    {
        *error = "the X display went away" +
                 (o.stateOut.empty() ? std::string() : "; the state was written to " + o.stateOut);
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace ovelle
