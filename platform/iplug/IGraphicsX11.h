#pragma once
// The view in an X11 window: a child window of the host's window, on a connection of its own
// opened, used and closed on the view thread (Xlib connections are not shared between threads,
// and the host's window is only named, never drawn on). Each tick's repainted area goes to the
// window with XPutImage straight from the RGB24 bitmap; Expose copies from the bitmap. Mouse
// events become the graphics host's dispatch. The kit's popup menus, value entry and file
// dialogs are served modally on the view thread, while the timer keeps ticking: a child window
// shows an IPopupMenuView or ITextEntryView, which hold the rows, keys and painting.
//
// The parent's visual must be 24-bit TrueColor with 8-bit red, green and blue at bits 16, 8
// and 0: the bitmap's pixels are then the window's pixels.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/iplug/IGraphicsTypes.h"
#include "platform/iplug/IGraphicsView.h"

struct _XDisplay;
union _XEvent;
struct _XImage;
struct _XGC;
class ycairo_text;

class IGraphicsX11 final : public IGraphicsView
{
public:
    // Double clicks: a second left press within this time and distance of the first.
    static constexpr unsigned long kDoubleClickMs = 400;
    static constexpr int kDoubleClickPixels = 4;

    IGraphicsX11(IGraphics* graphics, const char* displayName, unsigned long parentWindow);
    ~IGraphicsX11() override;

    // True on the view thread: only there can the dialogs be served.
    bool ServesDialogs() const override;
    int RunPopupMenu(const IPopupMenu& menu, IRECT anchor) override;
    bool RunTextEntry(const std::string& prefill, IRECT box, int maxChars, std::string* text) override;

    // The modifier and button flags of an X event's state and button (0 for a motion).
    static IMouseState MouseState(unsigned int state, unsigned int button);

    // Called by the Xlib error handlers installed for every view's connection; `error` is errno
    // as Xlib left it when the connection broke.
    void NoteProtocolError(int code) { mProtocolError = code; }
    void NoteConnectionLost(int error);

protected:
    bool Setup(std::string* error) override;
    void Teardown() override;
    void Present(IRECT r) override;
    void WaitUntil(Clock::time_point deadline) override;
    void Wake() override;
    void Interrupt() override;

private:
    struct Modal;
    struct Overlay;

    // Serves events until the deadline, stop, a lost connection or, with a modal, its end.
    void Serve(Clock::time_point deadline, Modal* modal);
    void HandleEvent(_XEvent& event);
    // A modal: ticks and serves events until it ends; false when it ended by stop or loss.
    bool RunModal(Modal& modal);
    bool Alive() const;
    void CloseConnection();
    // Before XCloseDisplay: the connection ends without a round trip through Xlib.
    void EndConnection();

    std::string mDisplayName;
    bool mDefaultDisplay;
    unsigned long mParent;

    _XDisplay* mDisplay = nullptr;
    unsigned long mWindow = 0;
    _XGC* mGC = nullptr;
    void* mVisual = nullptr; // the parent's Visual
    _XImage* mImage = nullptr;
    int mWakeRead = -1;
    int mWakeWrite = -1;
    // The connection's socket, for Interrupt: a descriptor of our own, so it stays valid
    // however far the view thread got in closing the connection.
    std::atomic<int> mCutFd{-1};
    int mProtocolError = 0;
    bool mLost = false;
    // Set while the view thread ends the connection itself: a break then is no failure.
    bool mClosing = false;
    bool mWindowGone = false;

    // Double-click tracking: time and place of the last left press that was not a double.
    bool mHaveLastPress = false;
    unsigned long mLastPressTime = 0;
    int mLastPressX = 0;
    int mLastPressY = 0;
    // A button release that arrived while a modal was open; delivered once it closed.
    bool mDeferredRelease = false;
    int mDeferredX = 0, mDeferredY = 0;
    IMouseState mDeferredMod;
    int mModalDepth = 0;

    std::unique_ptr<ycairo_text> mText;
};
