#include "platform/iplug/IGraphicsX11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPopupMenu.h"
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
// connection it returns, and the exit handler below keeps the process alive.
int OnXIOError(Display* display)
{
    if (ViewOf(display))
        return 0;
    return gPreviousIOErrorHandler ? gPreviousIOErrorHandler(display) : 0;
}

void OnXIOErrorExit(Display*, void* view)
{
    static_cast<IGraphicsX11*>(view)->NoteConnectionLost();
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

constexpr double kFontSize = 12.0;
constexpr int kRowHeight = 18;
constexpr int kDividerHeight = 7;
constexpr int kTickColumn = 18;
constexpr int kPad = 6;

} // namespace

// An override-free child window of the view with its own cairo-drawn pixels: the popup menu
// and the text field.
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

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < rect.W() && y < rect.H(); }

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

// What a modal overlay does with the events that reach it while it is open.
struct IGraphicsX11::Modal
{
    virtual ~Modal() = default;
    // An event for the overlay, a key, or a press outside it.
    virtual void Handle(XEvent& event) = 0;
    virtual void Draw() = 0;
    Overlay* overlay = nullptr;
    bool done = false;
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

void IGraphicsX11::NoteConnectionLost()
{
    mLost = true;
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
    // Only the reading side: a write to a shut socket would raise SIGPIPE.
    if (const int fd = mCutFd.load(); fd >= 0)
        shutdown(fd, SHUT_RD);
}

void IGraphicsX11::CloseConnection()
{
    mText.reset();
    if (mDisplay)
    {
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
        XCloseDisplay(mDisplay);
        Unregister(this);
    }
    mDisplay = nullptr;
    mImage = nullptr;
    mGC = nullptr;
    mWindow = 0;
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
        while (Alive() && XPending(mDisplay) > 0)
        {
            XEvent event;
            XNextEvent(mDisplay, &event);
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
                const bool onOverlay = target == modal->overlay->window;
                mDeferredRelease = true;
                mDeferredX = event.xbutton.x + (onOverlay ? modal->overlay->rect.L : 0);
                mDeferredY = event.xbutton.y + (onOverlay ? modal->overlay->rect.T : 0);
                mDeferredMod = MouseState(event.xbutton.state, event.xbutton.button);
            }
            else if (target == modal->overlay->window || event.type == KeyPress)
            {
                modal->Handle(event);
            }
            else if (event.type == ButtonPress && target == mWindow)
            {
                // Outside the overlay: the modal sees it in its own coordinates.
                event.xbutton.x -= modal->overlay->rect.L;
                event.xbutton.y -= modal->overlay->rect.T;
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
            if (modal->done)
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
        // Only the latest position of a burst matters.
        while (XCheckTypedWindowEvent(mDisplay, mWindow, MotionNotify, &event))
        {
        }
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
    modal.Draw();
    modal.overlay->Show();
    while (!modal.done && !StopRequested() && Alive())
    {
        Tick();
        Serve(NextDeadline(), &modal);
    }
    --mModalDepth;
    return modal.done;
}

// ---------------------------------------------------------------------------------------------
// Popup menu

namespace
{

struct MenuRow
{
    int top = 0, height = 0;
};

} // namespace

int IGraphicsX11::RunPopupMenu(const IPopupMenu& menu, IRECT anchor)
{
    if (!ServesDialogs() || menu.NItems() == 0)
        return -1;
    const int W = mGraphics->Width(), H = mGraphics->Height();

    // Measure the entries with the menu's font, on a scratch surface.
    std::vector<std::string> texts;
    double widest = 0.0;
    {
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t* cr = cairo_create(scratch);
        mText->RenderText(cr, "", kFontSize, IColor(), IRECT(), kTextLeft, kTextMiddle);
        for (int i = 0; i < menu.NItems(); ++i)
        {
            texts.push_back(ycairo_text::ValidUtf8(menu.GetItem(i).text.c_str()));
            cairo_text_extents_t extents;
            cairo_text_extents(cr, texts.back().c_str(), &extents);
            widest = std::max(widest, extents.x_advance);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
    }
    std::vector<MenuRow> rows;
    int height = 2;
    for (int i = 0; i < menu.NItems(); ++i)
    {
        const int rh = (menu.GetItem(i).flags & IPopupMenu::kEntryDivider) ? kDividerHeight : kRowHeight;
        rows.push_back({height, rh});
        height += rh;
    }
    height = std::min(height + 2, H);
    const int width = std::min(std::max(anchor.W(), int(widest) + kTickColumn + 2 * kPad), W);
    // At the anchor, below it when it fits, else above it, and never off the view.
    int top = anchor.B;
    if (top + height > H)
        top = anchor.T - height;
    if (top < 0)
        top = std::max(0, H - height);
    const int left = std::clamp(anchor.L, 0, W - width);

    struct MenuModal : Modal
    {
        const IPopupMenu* menu;
        std::vector<MenuRow>* rows;
        std::vector<std::string>* texts;
        ycairo_text* text;
        int hover = -1;
        int picked = -1;

        int RowAt(int x, int y) const
        {
            if (!overlay->Contains(x, y))
                return -1;
            for (size_t i = 0; i < rows->size(); ++i)
                if (y >= (*rows)[i].top && y < (*rows)[i].top + (*rows)[i].height)
                    return int(i);
            return -1;
        }
        bool Pickable(int i) const
        {
            return i >= 0 && !(menu->GetItem(i).flags & (IPopupMenu::kEntryDivider | IPopupMenu::kEntryDisabled));
        }
        void Handle(XEvent& event) override
        {
            switch (event.type)
            {
            case Expose: overlay->Show(); break;
            case MotionNotify:
            {
                int row = RowAt(event.xmotion.x, event.xmotion.y);
                if (!Pickable(row))
                    row = -1;
                if (row != hover)
                {
                    hover = row;
                    Draw();
                    overlay->Show();
                }
                break;
            }
            case ButtonPress:
            {
                if (event.xbutton.button != Button1 && event.xbutton.button != Button3)
                    break;
                const int row = RowAt(event.xbutton.x, event.xbutton.y);
                if (!overlay->Contains(event.xbutton.x, event.xbutton.y))
                    done = true; // a click outside dismisses
                else if (Pickable(row))
                {
                    picked = row;
                    done = true;
                }
                break;
            }
            case KeyPress:
                if (XLookupKeysym(&event.xkey, 0) == XK_Escape)
                    done = true;
                break;
            default: break;
            }
        }
        void Draw() override
        {
            cairo_t* cr = overlay->cr;
            const double w = overlay->rect.W(), h = overlay->rect.H();
            cairo_reset_clip(cr);
            cairo_new_path(cr);
            cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
            cairo_set_line_width(cr, 1.0);
            cairo_rectangle(cr, 0.5, 0.5, w - 1.0, h - 1.0);
            cairo_stroke(cr);
            for (size_t i = 0; i < rows->size(); ++i)
            {
                const MenuRow& row = (*rows)[i];
                const int flags = menu->GetItem(int(i)).flags;
                if (flags & IPopupMenu::kEntryDivider)
                {
                    cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
                    cairo_move_to(cr, 4.0, row.top + row.height * 0.5);
                    cairo_line_to(cr, w - 4.0, row.top + row.height * 0.5);
                    cairo_stroke(cr);
                    continue;
                }
                if (int(i) == hover)
                {
                    cairo_set_source_rgb(cr, 0.22, 0.45, 0.85);
                    cairo_rectangle(cr, 1.0, row.top, w - 2.0, row.height);
                    cairo_fill(cr);
                }
                const bool light = int(i) == hover;
                const IColor ink = (flags & IPopupMenu::kEntryDisabled) ? IColor(255, 150, 150, 150)
                                   : light                              ? IColor(255, 255, 255, 255)
                                                                        : IColor(255, 20, 20, 20);
                if (flags & IPopupMenu::kEntryChecked)
                {
                    cairo_set_source_rgb(cr, ink.R / 255.0, ink.G / 255.0, ink.B / 255.0);
                    cairo_set_line_width(cr, 1.6);
                    const double y = row.top + row.height * 0.5;
                    cairo_move_to(cr, 5.0, y);
                    cairo_line_to(cr, 8.0, y + 3.5);
                    cairo_line_to(cr, 13.5, y - 4.0);
                    cairo_stroke(cr);
                    cairo_set_line_width(cr, 1.0);
                }
                text->RenderText(cr, (*texts)[i].c_str(), kFontSize, ink,
                                 IRECT(kTickColumn, row.top, int(w) - kPad, row.top + row.height), kTextLeft,
                                 kTextMiddle);
            }
        }
    } modal;
    modal.menu = &menu;
    modal.rows = &rows;
    modal.texts = &texts;
    modal.text = mText.get();

    Overlay overlay(mDisplay, static_cast<Visual*>(mVisual), mWindow, IRECT(left, top, left + width, top + height));
    modal.overlay = &overlay;
    RunModal(modal);
    return modal.picked;
}

// ---------------------------------------------------------------------------------------------
// One-line text field

bool IGraphicsX11::RunTextEntry(const std::string& prefill, IRECT box, int maxChars, std::string* text)
{
    if (!ServesDialogs() || !text)
        return false;
    const int W = mGraphics->Width(), H = mGraphics->Height();
    const int width = std::min(std::max(box.W(), 64), W);
    const int height = std::min(std::max(box.H(), kRowHeight), H);
    const int left = std::clamp(box.L, 0, W - width);
    const int top = std::clamp(box.T + (box.H() - height) / 2, 0, H - height);

    struct FieldModal : Modal
    {
        std::string value;
        size_t maxChars = 0;
        bool selected = true; // the prefill is replaced by the first character typed
        bool confirmed = false;
        ycairo_text* text = nullptr;

        void Handle(XEvent& event) override
        {
            switch (event.type)
            {
            case Expose: overlay->Show(); break;
            case ButtonPress:
                // A click outside cancels; inside it only drops the selection.
                if (!overlay->Contains(event.xbutton.x, event.xbutton.y))
                    done = true;
                else
                    selected = false;
                break;
            case KeyPress:
            {
                char typed[8] = {};
                KeySym key = 0;
                const int n = XLookupString(&event.xkey, typed, sizeof typed - 1, &key, nullptr);
                if (key == XK_Return || key == XK_KP_Enter)
                {
                    confirmed = true;
                    done = true;
                    return;
                }
                if (key == XK_Escape)
                {
                    done = true;
                    return;
                }
                if (key == XK_BackSpace)
                {
                    if (selected)
                        value.clear();
                    else if (!value.empty())
                        value.pop_back();
                    selected = false;
                }
                else if (key == XK_Left || key == XK_Right || key == XK_End || key == XK_Home)
                {
                    selected = false;
                }
                else if (n == 1 && typed[0] >= 0x20 && typed[0] < 0x7F)
                {
                    if (selected)
                        value.clear();
                    selected = false;
                    if (value.size() < maxChars)
                        value += typed[0];
                }
                break;
            }
            default: return;
            }
            if (!done)
            {
                Draw();
                overlay->Show();
            }
        }
        void Draw() override
        {
            cairo_t* cr = overlay->cr;
            const double w = overlay->rect.W(), h = overlay->rect.H();
            cairo_reset_clip(cr);
            cairo_new_path(cr);
            cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
            cairo_set_line_width(cr, 1.0);
            cairo_rectangle(cr, 0.5, 0.5, w - 1.0, h - 1.0);
            cairo_stroke(cr);
            // Measure, keeping the end of a long text in view.
            text->RenderText(cr, "", kFontSize, IColor(), IRECT(), kTextLeft, kTextMiddle);
            cairo_text_extents_t extents;
            cairo_text_extents(cr, value.c_str(), &extents);
            const double room = w - 2.0 * 3 - 2.0;
            const int shift = extents.x_advance > room ? int(extents.x_advance - room) + 1 : 0;
            const int x0 = 3 - shift;
            cairo_rectangle(cr, 1.0, 1.0, w - 2.0, h - 2.0);
            cairo_clip(cr);
            if (selected && !value.empty())
            {
                cairo_set_source_rgb(cr, 0.22, 0.45, 0.85);
                cairo_rectangle(cr, x0, 3.0, extents.x_advance, h - 6.0);
                cairo_fill(cr);
            }
            const IColor ink = selected ? IColor(255, 255, 255, 255) : IColor(255, 0, 0, 0);
            text->RenderText(cr, value.c_str(), kFontSize, ink, IRECT(x0, 0, int(w), int(h)), kTextLeft, kTextMiddle);
            if (!selected)
            {
                cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
                cairo_move_to(cr, x0 + extents.x_advance + 1.5, 3.0);
                cairo_line_to(cr, x0 + extents.x_advance + 1.5, h - 3.0);
                cairo_stroke(cr);
            }
            cairo_reset_clip(cr);
        }
    } modal;
    modal.value = ycairo_text::ValidUtf8(prefill.c_str());
    modal.maxChars = size_t(std::max(maxChars, 0));
    if (modal.value.size() > modal.maxChars)
        modal.value.resize(modal.maxChars);
    modal.text = mText.get();

    Overlay overlay(mDisplay, static_cast<Visual*>(mVisual), mWindow, IRECT(left, top, left + width, top + height));
    modal.overlay = &overlay;
    RunModal(modal);
    if (!modal.confirmed)
        return false;
    *text = modal.value;
    return true;
}
