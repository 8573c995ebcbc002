#pragma once
// A virtual X server of a test's own (Xvfb on a free display number), a connection that sends
// clicks and keys through XTest, and a host window to hand to the view as its parent.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/aax/AAX_NativeParent.h"

class XvfbServer
{
public:
    explicit XvfbServer(int depth = 24)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string screen = "1024x768x" + std::to_string(depth);
        const std::string fd = std::to_string(fds[1]);
        mPid = fork();
        if (mPid == 0)
        {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            if (null >= 0)
            {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mPid > 0 && std::chrono::steady_clock::now() < end)
        {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char c;
            if (read(fds[0], &c, 1) != 1)
                break;
            if (c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            mName = ":" + number;
    }
    ~XvfbServer() { Kill(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return !mName.empty() && mPid > 0; }
    const std::string& Name() const { return mName; }
    // Stops the server process, or lets it go on: a server that does not answer meanwhile.
    void Freeze(bool stopped)
    {
        if (mPid > 0)
            kill(mPid, stopped ? SIGSTOP : SIGCONT);
    }
    void Kill()
    {
        if (mPid <= 0)
            return;
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

private:
    pid_t mPid = -1;
    std::string mName;
};

// A connection to the server: XTest input, and what windows it shows.
class XClient
{
public:
    explicit XClient(const std::string& display) : mDisplay(XOpenDisplay(display.c_str())), mName(display)
    {
        if (mDisplay)
            WatchErrors(mDisplay, true);
    }
    ~XClient()
    {
        if (mDisplay)
            WatchErrors(mDisplay, false);
        CloseConnection();
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Ok() const { return mDisplay != nullptr; }
    Display* X() const { return mDisplay; }

    // The top-level window of that title, 0 while there is none.
    Window TopLevel(const std::string& title) const
    {
        Window found = 0;
        for (Window w : Children(DefaultRootWindow(mDisplay)))
        {
            char* name = nullptr;
            if (XFetchName(mDisplay, w, &name) && name)
            {
                if (title == name)
                    found = w;
                XFree(name);
            }
        }
        return found;
    }
    // The nth child of a window, 0 while there is none.
    Window NthChild(Window w, unsigned n) const
    {
        const std::vector<Window> children = Children(w);
        return n < children.size() ? children[n] : 0;
    }
    std::vector<Window> Children(Window w) const
    {
        Window root = 0, parentWindow = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        if (XQueryTree(mDisplay, w, &root, &parentWindow, &children, &count))
            out.assign(children, children + count);
        if (children)
            XFree(children);
        return out;
    }
    // Position and size of a window relative to its parent.
    bool Geometry(Window w, int* x, int* y, int* width, int* height) const
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(mDisplay, w, &a))
            return false;
        *x = a.x;
        *y = a.y;
        *width = a.width;
        *height = a.height;
        return true;
    }

    void Move(int x, int y)
    {
        XTestFakeMotionEvent(mDisplay, -1, x, y, CurrentTime);
        XFlush(mDisplay);
    }
    void Button(unsigned button, bool down)
    {
        XTestFakeButtonEvent(mDisplay, button, down ? True : False, CurrentTime);
        XFlush(mDisplay);
    }
    void Click(int x, int y, unsigned button = 1)
    {
        Move(x, y);
        Button(button, true);
        Button(button, false);
    }
    void Key(KeySym key, bool down)
    {
        XTestFakeKeyEvent(mDisplay, XKeysymToKeycode(mDisplay, key), down ? True : False, CurrentTime);
        XFlush(mDisplay);
    }
    void Tap(KeySym key)
    {
        Key(key, true);
        Key(key, false);
    }
    // Gives every character beyond ASCII in the UTF-8 text a keycode of its own, which Type
    // then presses (without Shift: a capital arrives in lower case). Before the client that
    // reads the keys starts: a client that has read its keyboard's symbols does not
    // reliably see them change.
    void BindKeys(const std::string& text)
    {
        for (size_t i = 0; i < text.size();)
        {
            if (const KeySym sym = NextBeyondAscii(text, &i))
                Bound(sym);
            else
                ++i;
        }
    }

    // Whether another client holds the keyboard, as an open field or menu does: until it does,
    // keys go wherever the focus is. Waits up to `limit` for it.
    bool KeyboardTaken(std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            const int got =
                XGrabKeyboard(mDisplay, DefaultRootWindow(mDisplay), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (got == AlreadyGrabbed)
                return true;
            if (got == GrabSuccess)
                XUngrabKeyboard(mDisplay, CurrentTime);
            XSync(mDisplay, False);
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // UTF-8 text: letters, digits and ". - / _" as on a keyboard (capitals with Shift); other
    // characters through the keycodes BindKeys gave them. Typed once a field holds the keyboard.
    void Type(const std::string& text)
    {
        KeyboardTaken();
        for (size_t i = 0; i < text.size();)
        {
            if (const KeySym sym = NextBeyondAscii(text, &i))
            {
                const KeyCode code = Bound(sym);
                XTestFakeKeyEvent(mDisplay, code, True, CurrentTime);
                XTestFakeKeyEvent(mDisplay, code, False, CurrentTime);
                XFlush(mDisplay);
                continue;
            }
            const char c = text[i++];
            const bool shift = (c >= 'A' && c <= 'Z') || c == '_';
            const KeySym key = c == '.'   ? XK_period
                               : c == '-' ? XK_minus
                               : c == '/' ? XK_slash
                               : c == '_' ? XK_minus
                               : shift    ? KeySym(c - 'A' + 'a')
                                          : KeySym(c);
            if (shift)
                Key(XK_Shift_L, true);
            Tap(key);
            if (shift)
                Key(XK_Shift_L, false);
        }
    }

    // What a window manager sends when the user closes a top-level window.
    void AskToClose(Window w)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(mDisplay, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(mDisplay, w, False, NoEventMask, &event);
        XFlush(mDisplay);
    }

    // The window's pixels as 0x00RRGGBB, row by row; empty when they cannot be read.
    std::vector<uint32_t> Pixels(Window w, int width, int height) const
    {
        std::vector<uint32_t> out;
        XImage* image = XGetImage(mDisplay, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image)
            return out;
        out.reserve(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(uint32_t(XGetPixel(image, x, y)) & 0x00FFFFFFu);
        XDestroyImage(image);
        return out;
    }

protected:
    // The key symbol of the character at *i when it is beyond ASCII (*i then moves past it);
    // NoSymbol for an ASCII one. Latin-1 has key symbols of its own values, the rest of Unicode
    // offset ones.
    static KeySym NextBeyondAscii(const std::string& text, size_t* i)
    {
        const auto lead = static_cast<unsigned char>(text[*i]);
        if (lead < 0x80)
            return NoSymbol;
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        unsigned long c = lead & (0x3Fu >> (length - 1));
        for (size_t k = 1; k < length && *i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[*i + k]) & 0x3Fu);
        *i += length;
        return c <= 0xFF ? KeySym(c) : KeySym(0x1000000 + c);
    }

    // A keycode that gives the key symbol: the server's keyboard has none for most characters
    // beyond ASCII, so each one gets a keycode that had no symbol, never bound to another since
    // (a client may still be reading a key typed through it).
    KeyCode Bound(KeySym sym)
    {
        for (const auto& [bound, code] : mBound)
            if (bound == sym)
                return code;
        int first = 0, last = 0, perCode = 0;
        XDisplayKeycodes(mDisplay, &first, &last);
        KeySym* map = XGetKeyboardMapping(mDisplay, KeyCode(first), last - first + 1, &perCode);
        KeyCode spare = 0;
        for (int code = last; code >= first && map && !spare; --code)
        {
            bool unused = true;
            for (int k = 0; k < perCode; ++k)
                unused = unused && map[(code - first) * perCode + k] == NoSymbol;
            if (unused)
                spare = KeyCode(code);
        }
        if (map)
            XFree(map);
        if (!spare)
            return 0;
        XChangeKeyboardMapping(mDisplay, spare, 1, &sym, 1);
        XSync(mDisplay, False);
        mBound.emplace_back(sym, spare);
        return spare;
    }

    void CloseConnection()
    {
        if (mDisplay)
            XCloseDisplay(mDisplay);
        mDisplay = nullptr;
    }

    // A window of another client may go between two requests that look at it (the editor's
    // closes while the test looks for it): on these connections that is no error. Xlib's error
    // handler is the process's, so errors of other connections (a view's, in the same process)
    // go on to the handler that was there before.
    static void WatchErrors(Display* display, bool watch)
    {
        static std::mutex lock;
        static std::vector<Display*> watched;
        static XErrorHandler previous = nullptr;
        static const auto handler = [](Display* d, XErrorEvent* e) -> int
        {
            bool ours = false;
            {
                std::lock_guard<std::mutex> hold(lock);
                ours = std::find(watched.begin(), watched.end(), d) != watched.end();
            }
            if (ours && (e->error_code == BadWindow || e->error_code == BadDrawable))
                return 0;
            return previous ? previous(d, e) : 0;
        };
        static std::once_flag once;
        std::call_once(once, [] { previous = XSetErrorHandler(handler); });
        std::lock_guard<std::mutex> hold(lock);
        if (watch)
            watched.push_back(display);
        else
            std::erase(watched, display);
    }

    Display* mDisplay = nullptr;
    std::string mName;
    std::vector<std::pair<KeySym, KeyCode>> mBound;
};

// The host's side: a top-level window at the screen's corner.
class XHostWindow : public XClient
{
public:
    XHostWindow(const std::string& display, int w, int h) : XClient(display)
    {
        if (!mDisplay)
            return;
        mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, unsigned(w), unsigned(h), 0, 0, 0);
        XMapWindow(mDisplay, mWindow);
        XSync(mDisplay, False);
        parent.kind = AAX_NativeParent::kX11Window;
        parent.display = mName.c_str();
        parent.window = mWindow;
    }
    ~XHostWindow() { Close(); }

    Window Win() const { return mWindow; }

    // Hands the window to the server for good and drops the connection, so that the server
    // can go away without taking this process with it.
    void Detach()
    {
        if (!mDisplay)
            return;
        XSetCloseDownMode(mDisplay, RetainPermanent);
        CloseConnection();
    }
    void Close()
    {
        if (!mDisplay)
            return;
        XDestroyWindow(mDisplay, mWindow);
        CloseConnection();
    }

    // The view's window (the only child of ours), 0 while there is none.
    Window ViewWindow() const { return NthChild(mWindow, 0); }
    // A window over the view (popup or field), 0 while there is none.
    Window OverlayWindow() const
    {
        Window view = ViewWindow();
        return view ? NthChild(view, 0) : 0;
    }

    AAX_NativeParent parent;

private:
    Window mWindow = 0;
};

// Polls until the condition holds; false after the timeout.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(20000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
