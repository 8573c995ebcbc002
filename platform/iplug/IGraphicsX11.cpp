#include "platform/iplug/IGraphicsX11.h"

#include "platform/common/XConnectionEnd.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPopupMenu.h"
#include "platform/iplug/IPopupMenuView.h"
#include "platform/iplug/ITextEntryView.h"
#include "platform/ycairo/ycairo.h"

namespace
{

// Xlib's error handlers are process-wide: ours serve the views' connections and hand every
// other connection's errors to the handlers that were there before (the host's, or Xlib's).
std::mutex gRegistryLock;
std::vector<std::pair<Display*, IGraphicsX11*>> gRegistry;
XErrorHandler gPreviousErrorHandler = nullptr;
XIOErrorHandler gPreviousIOErrorHandler = nullptr;

IGraphicsX11* ViewOf(Display* display)
{
    std::lock_guard<std::mutex> lock(gRegistryLock);
    // Newest first: a closed view's entry may linger for a moment at a reused address.
    for (auto it = gRegistry.rbegin(); it != gRegistry.rend(); ++it)
        if (it->first == display)
            return it->second;
    return nullptr;
}

int OnXError(Display* display, XErrorEvent* event)
{
    if (IGraphicsX11* view = ViewOf(display))
    {
        view->NoteProtocolError(event->error_code);
        return 0;
    }
    return gPreviousErrorHandler ? gPreviousErrorHandler(display, event) : 0;
}

// Xlib calls this, then the connection's exit handler, when a connection breaks. For a view's
// connection it returns, and the exit handler below keeps the process alive. errno is left as
// Xlib set it: it tells a failed allocation from a broken connection.
int OnXIOError(Display* display)
{
    const int error = errno;
    const bool ours = ViewOf(display) != nullptr;
    errno = error;
    if (ours)
        return 0;
    return gPreviousIOErrorHandler ? gPreviousIOErrorHandler(display) : 0;
}

void OnXIOErrorExit(Display*, void* view)
{
    static_cast<IGraphicsX11*>(view)->NoteConnectionLost(errno);
}

void InstallHandlers()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       XInitThreads();
                       gPreviousErrorHandler = XSetErrorHandler(OnXError);
                       gPreviousIOErrorHandler = XSetIOErrorHandler(OnXIOError);
                   });
}

void Register(Display* display, IGraphicsX11* view)
{
    std::lock_guard<std::mutex> lock(gRegistryLock);
    gRegistry.emplace_back(display, view);
}

// By view: the display's address may already serve a connection opened since.
void Unregister(IGraphicsX11* view)
{
    std::lock_guard<std::mutex> lock(gRegistryLock);
    std::erase_if(gRegistry, [&](const auto& entry) { return entry.second == view; });
}

IRECT Clamp(IRECT r, int w, int h)
{
    return IRECT(std::max(r.L, 0), std::max(r.T, 0), std::min(r.R, w), std::min(r.B, h));
}

// A key as the overlays tell keys apart. XLookupString applies the modifiers but gives text
// in Latin-1 only, so a character's text comes from its key symbol's Unicode value: every
// keyboard layout then types, with or without an input method. A key that Control turns into a
// control character types nothing.
IKeyPress KeyOf(XKeyEvent& event)
{
    char bytes[8] = {};
    KeySym key = NoSymbol;
    const int n = XLookupString(&event, bytes, sizeof bytes - 1, &key, nullptr);
    IKeyPress press;
    if (key == XK_Return || key == XK_KP_Enter)
        press.key = IKeyPress::kKeyEnter;
    else if (key == XK_Escape)
        press.key = IKeyPress::kKeyEscape;
    else if (key == XK_BackSpace)
        press.key = IKeyPress::kKeyBackspace;
    else if (key == XK_Left || key == XK_Right || key == XK_End || key == XK_Home)
        press.key = IKeyPress::kKeyCaret;
    else if (const auto first = static_cast<unsigned char>(bytes[0]); n != 1 || (first >= 0x20 && first != 0x7F))
    {
        if (const char32_t c = xkb_keysym_to_utf32(xkb_keysym_t(key)); c != 0)
        {
            press.key = IKeyPress::kKeyChar;
            press.typed = c;
        }
    }
    return press;
}

} // namespace

// An override-free child window of the view with its own cairo-drawn pixels, which takes the
// pointer and the keys while it is open.
struct IGraphicsX11::Overlay
{
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    IRECT rect;
    std::vector<uint32_t> pixels;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    Visual* visual = nullptr;

    Overlay(Display* d, Visual* v, Window parent, IRECT r) : display(d), rect(r), visual(v)
    {
        XSetWindowAttributes attributes{};
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
        window = XCreateWindow(d, parent, r.L, r.T, unsigned(r.W()), unsigned(r.H()), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWEventMask, &attributes);
        gc = XCreateGC(d, window, 0, nullptr);
        pixels.assign(size_t(r.W()) * size_t(r.H()), 0u);
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                      CAIRO_FORMAT_RGB24, r.W(), r.H(), r.W() * 4);
        cr = cairo_create(surface);
        XMapRaised(d, window);
        // Clicks outside and every key come here while the overlay is open.
        XGrabPointer(d, window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        XGrabKeyboard(d, window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    }
    ~Overlay()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        XUngrabKeyboard(display, CurrentTime);
        XUngrabPointer(display, CurrentTime);
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XFlush(display);
    }
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    void Show()
    {
        cairo_surface_flush(surface);
        XImage* image = XCreateImage(display, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                                     unsigned(rect.W()), unsigned(rect.H()), 32, rect.W() * 4);
        if (!image)
            return;
        image->byte_order = LSBFirst;
        XPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(rect.W()), unsigned(rect.H()));
        image->data = nullptr;
        XDestroyImage(image);
        XFlush(display);
    }
};

// A modal overlay: the kit's overlay view (popup menu or text field) and the window that shows
// it.
struct IGraphicsX11::Modal
{
    Modal(IOverlayView& v, Display* display, Visual* visual, Window parent)
        : view(v), overlay(display, visual, parent, v.Rect())
    {
    }
    bool Done() const { return view.Done(); }
    void Repaint()
    {
        view.Paint(overlay.cr);
        overlay.Show();
    }
    // An event for the overlay, a key, or a press outside it (in the overlay's coordinates).
    void Handle(XEvent& event)
    {
        bool changed = false;
        switch (event.type)
        {
        case Expose: overlay.Show(); return;
        case MotionNotify: changed = view.PointerMoved(event.xmotion.x, event.xmotion.y); break;
        case ButtonPress:
            changed =
                view.Pressed(event.xbutton.x, event.xbutton.y, MouseState(event.xbutton.state, event.xbutton.button));
            break;
        case KeyPress: changed = view.KeyPressed(KeyOf(event.xkey)); break;
        default: return;
        }
        if (changed && !view.Done())
            Repaint();
    }

    IOverlayView& view;
    Overlay overlay;
};

IGraphicsX11::IGraphicsX11(IGraphics* graphics, const char* displayName, unsigned long parentWindow)
    : IGraphicsView(graphics), mDisplayName(displayName ? displayName : ""), mDefaultDisplay(displayName == nullptr),
      mParent(parentWindow)
{
    // Opened and closed by the opener's thread: Stop writes to it while the thread ends.
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0)
    {
        mWakeRead = fds[0];
        mWakeWrite = fds[1];
    }
}

IGraphicsX11::~IGraphicsX11()
{
    Stop();
    CloseConnection();
    if (mWakeRead >= 0)
        close(mWakeRead);
    if (mWakeWrite >= 0)
        close(mWakeWrite);
    if (mCutFd.load() >= 0)
        close(mCutFd.load());
}

bool IGraphicsX11::ServesDialogs() const
{
    return OnViewThread() && Alive();
}

IMouseState IGraphicsX11::MouseState(unsigned int state, unsigned int button)
{
    IMouseState mod;
    mod.L = button == Button1;
    mod.R = button == Button3;
    if (button == 0)
    {
        mod.L = (state & Button1Mask) != 0;
        mod.R = (state & Button3Mask) != 0;
    }
    mod.S = (state & ShiftMask) != 0;
    mod.C = (state & ControlMask) != 0;
    mod.A = (state & Mod1Mask) != 0;
    return mod;
}

void IGraphicsX11::NoteConnectionLost(int error)
{
    mLost = true;
    if (mClosing)
        return;
    // From within Xlib, on the view thread: the host is told before anything else calls Xlib.
    FailOnLostConnection(ovelle::BrokeForLackOfMemory(mCutFd.load(), error) ? "not enough memory"
                                                                            : "it lost its X connection");
}

bool IGraphicsX11::Alive() const
{
    return mDisplay && !mLost && !mWindowGone;
}

bool IGraphicsX11::Setup(std::string* error)
{
    InstallHandlers();
    const char* name = mDefaultDisplay ? nullptr : mDisplayName.c_str();
    mDisplay = XOpenDisplay(name);
    if (!mDisplay)
    {
        const char* shown = name ? name : std::getenv("DISPLAY");
        *error = std::string("cannot open X display \"") + (shown ? shown : "") + "\"";
        return false;
    }
    Register(mDisplay, this);
    XSetIOErrorExitHandler(mDisplay, OnXIOErrorExit, this);
    mCutFd.store(fcntl(ConnectionNumber(mDisplay), F_DUPFD_CLOEXEC, 0));

    const int w = mGraphics->Width(), h = mGraphics->Height();
    XWindowAttributes parent{};
    if (!XGetWindowAttributes(mDisplay, mParent, &parent) || mProtocolError)
    {
        char text[96];
        std::snprintf(text, sizeof text, "no X window 0x%lx to open the editor in", mParent);
        *error = text;
        CloseConnection();
        return false;
    }
    const Visual* visual = parent.visual;
    if (parent.depth != 24 || !visual || visual->c_class != TrueColor || visual->red_mask != 0xFF0000ul ||
        visual->green_mask != 0x00FF00ul || visual->blue_mask != 0x0000FFul)
    {
        *error = "the parent window's visual is not 24-bit TrueColor (depth " + std::to_string(parent.depth) +
                 "); the editor needs 8-bit red, green and blue";
        CloseConnection();
        return false;
    }

    XSetWindowAttributes attributes{};
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | KeyPressMask | StructureNotifyMask;
    attributes.background_pixmap = None;
    mWindow = XCreateWindow(mDisplay, mParent, 0, 0, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask | CWBackPixmap, &attributes);
    mGC = XCreateGC(mDisplay, mWindow, 0, nullptr);
    mVisual = parent.visual;
    mImage = XCreateImage(mDisplay, parent.visual, 24, ZPixmap, 0, reinterpret_cast<char*>(mGraphics->BitmapBits()),
                          unsigned(w), unsigned(h), 32, mGraphics->BitmapRowLength() * 4);
    if (mImage)
        mImage->byte_order = LSBFirst; // the bitmap's own uint32_t order
    XMapWindow(mDisplay, mWindow);
    XSync(mDisplay, False);
    if (!mImage || mProtocolError || mLost)
    {
        *error = "the editor's window could not be created in X window " + std::to_string(mParent);
        CloseConnection();
        return false;
    }

    if (mWakeRead < 0)
    {
        *error = "no wake-up pipe for the view thread";
        CloseConnection();
        return false;
    }

    mText = std::make_unique<ycairo_text>(mGraphics->DrawingContext());
    mText->LoadFont(kFontIdKnob, kFontResourceType, "resources/Exo2-Regular.otf");
    return true;
}

void IGraphicsX11::Teardown()
{
    CloseConnection();
}

void IGraphicsX11::Interrupt()
{
    // The view thread's next or current wait on the server then ends as a lost connection,
    // and the thread closes it itself (Xlib wants that from the thread that saw it break).
    // That holds for a frame waiting for room in the socket too: while xcb waits to send, it
    // waits for input as well, and sees the end of it. Only the reading side: a write to a
    // shut socket would raise SIGPIPE.
    if (const int fd = mCutFd.load(); fd >= 0)
        shutdown(fd, SHUT_RD);
}

void IGraphicsX11::CloseConnection()
{
    mText.reset();
    if (mDisplay)
    {
        mClosing = true;
        // After a lost connection Xlib turns these into no-ops that still free client memory.
        if (mImage)
        {
            mImage->data = nullptr; // the bitmap is the graphics object's
            XDestroyImage(mImage);
        }
        if (mGC)
            XFreeGC(mDisplay, mGC);
        if (mWindow && !mWindowGone && !mLost)
            XDestroyWindow(mDisplay, mWindow);
        EndConnection();
        XCloseDisplay(mDisplay);
        Unregister(this);
    }
    mDisplay = nullptr;
    mImage = nullptr;
    mGC = nullptr;
    mWindow = 0;
    mClosing = false;
}

void IGraphicsX11::EndConnection()
{
    // A server that does not answer is left by Interrupt, which closes the reading side.
    if (!mLost)
        ovelle::EndXConnection(mDisplay, [this] { return mLost; });
}

void IGraphicsX11::Present(IRECT r)
{
    if (!Alive() || !mImage)
        return;
    XPutImage(mDisplay, mWindow, mGC, mImage, r.L, r.T, r.L, r.T, unsigned(r.W()), unsigned(r.H()));
    XFlush(mDisplay);
}

void IGraphicsX11::Wake()
{
    if (mWakeWrite < 0)
        return;
    const char byte = 1;
    // A full pipe already wakes the thread.
    [[maybe_unused]] ssize_t n = write(mWakeWrite, &byte, 1);
}

void IGraphicsX11::WaitUntil(Clock::time_point deadline)
{
    Serve(deadline, nullptr);
}

void IGraphicsX11::Serve(Clock::time_point deadline, Modal* modal)
{
    while (!StopRequested())
    {
        // A stop is answered between events: a backlog of them must not hold up the close.
        while (!StopRequested() && Alive() && XPending(mDisplay) > 0)
        {
            XEvent event;
            XNextEvent(mDisplay, &event);
            // A connection that broke in the read left no event; the host has been told.
            if (mLost)
                break;
            NoteProgress();
            if (!modal)
            {
                HandleEvent(event);
                continue;
            }
            const Window target = event.xany.window;
            if (event.type == ButtonRelease)
            {
                // Kept for the dispatch once the modal closed: the press that opened it waits
                // for its release. Overlay coordinates become the view's.
                const bool onOverlay = target == modal->overlay.window;
                mDeferredRelease = true;
                mDeferredX = event.xbutton.x + (onOverlay ? modal->overlay.rect.L : 0);
                mDeferredY = event.xbutton.y + (onOverlay ? modal->overlay.rect.T : 0);
                mDeferredMod = MouseState(event.xbutton.state, event.xbutton.button);
            }
            else if (target == modal->overlay.window || event.type == KeyPress)
            {
                modal->Handle(event);
            }
            else if (event.type == ButtonPress && target == mWindow)
            {
                // Outside the overlay: the modal sees it in its own coordinates.
                event.xbutton.x -= modal->overlay.rect.L;
                event.xbutton.y -= modal->overlay.rect.T;
                modal->Handle(event);
            }
            else if (event.type == Expose && target == mWindow)
            {
                Present(Clamp(IRECT(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                    event.xexpose.y + event.xexpose.height),
                              mGraphics->Width(), mGraphics->Height()));
            }
            else if (event.type == DestroyNotify && event.xdestroywindow.window == mWindow)
            {
                mWindowGone = true;
            }
            if (modal->Done())
                return;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return;
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd fds[2] = {{mWakeRead, POLLIN, 0}, {Alive() ? ConnectionNumber(mDisplay) : -1, POLLIN, 0}};
        if (poll(fds, 2, int(std::min(ms, 1000LL))) > 0 && (fds[0].revents & POLLIN))
        {
            char buffer[64];
            while (read(mWakeRead, buffer, sizeof buffer) > 0)
            {
            }
        }
    }
}

void IGraphicsX11::HandleEvent(XEvent& event)
{
    const int w = mGraphics->Width(), h = mGraphics->Height();
    switch (event.type)
    {
    case Expose:
        if (event.xexpose.window == mWindow)
            Present(Clamp(IRECT(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                event.xexpose.y + event.xexpose.height),
                          w, h));
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == mWindow)
            mWindowGone = true;
        break;
    case ButtonPress:
    {
        const XButtonEvent& b = event.xbutton;
        if (b.button == Button4 || b.button == Button5)
        {
            mGraphics->OnMouseWheel(b.x, b.y, MouseState(b.state, 0), b.button == Button4 ? 1 : -1);
            break;
        }
        if (b.button != Button1 && b.button != Button2 && b.button != Button3)
            break;
        const IMouseState mod = MouseState(b.state, b.button);
        const bool dbl = b.button == Button1 && mHaveLastPress && b.time - mLastPressTime <= kDoubleClickMs &&
                         std::abs(b.x - mLastPressX) <= kDoubleClickPixels &&
                         std::abs(b.y - mLastPressY) <= kDoubleClickPixels;
        if (b.button == Button1)
        {
            // A third press starts a new pair.
            mHaveLastPress = !dbl;
            mLastPressTime = b.time;
            mLastPressX = b.x;
            mLastPressY = b.y;
        }
        mDeferredRelease = false;
        if (dbl)
            mGraphics->OnMouseDblClick(b.x, b.y, mod);
        else
            mGraphics->OnMouseDown(b.x, b.y, mod);
        if (mDeferredRelease)
        {
            // The press opened a modal that took its release.
            mDeferredRelease = false;
            mHaveLastPress = false;
            mGraphics->OnMouseUp(mDeferredX, mDeferredY, mDeferredMod);
        }
        break;
    }
    case ButtonRelease:
    {
        const XButtonEvent& b = event.xbutton;
        if (b.button != Button1 && b.button != Button2 && b.button != Button3)
            break;
        mGraphics->OnMouseUp(b.x, b.y, MouseState(b.state, b.button));
        break;
    }
    case MotionNotify:
    {
        // Only the latest position of a burst matters; the burst ends at the first other event,
        // so a later press and its drag are never folded into this one.
        while (XEventsQueued(mDisplay, QueuedAfterReading) > 0)
        {
            XEvent next;
            XPeekEvent(mDisplay, &next);
            if (next.type != MotionNotify || next.xmotion.window != mWindow)
                break;
            XNextEvent(mDisplay, &event);
        }
        // Told as failed already: the host is writing the state, and no edit comes after it.
        if (mLost)
            break;
        const XMotionEvent& m = event.xmotion;
        if (m.state & (Button1Mask | Button2Mask | Button3Mask))
            mGraphics->OnMouseDrag(m.x, m.y, MouseState(m.state, 0));
        break;
    }
    default: break;
    }
}

bool IGraphicsX11::RunModal(Modal& modal)
{
    ++mModalDepth;
    modal.Repaint();
    while (!modal.Done() && !StopRequested() && Alive())
    {
        Tick();
        Serve(NextDeadline(), &modal);
    }
    --mModalDepth;
    return modal.Done();
}

int IGraphicsX11::RunPopupMenu(const IPopupMenu& menu, IRECT anchor)
{
    if (!ServesDialogs() || menu.NItems() == 0)
        return -1;
    IPopupMenuView view(menu, mText.get(), anchor, mGraphics->Width(), mGraphics->Height());
    Modal modal(view, mDisplay, static_cast<Visual*>(mVisual), mWindow);
    RunModal(modal);
    return view.Picked();
}

bool IGraphicsX11::RunTextEntry(const std::string& prefill, IRECT box, int maxChars, std::string* text)
{
    if (!ServesDialogs() || !text)
        return false;
    ITextEntryView view(prefill, maxChars, mText.get(), box, mGraphics->Width(), mGraphics->Height());
    Modal modal(view, mDisplay, static_cast<Visual*>(mVisual), mWindow);
    RunModal(modal);
    if (!view.Confirmed())
        return false;
    *text = view.Value();
    return true;
}
