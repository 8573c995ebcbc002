#pragma once
// The graphics host: it owns the editor's controls (attach order = draw order, the last
// attached wins the hit test), the 32-bit drawing bitmap, the redraw tick and the mouse
// dispatch. A view opened in a native parent runs the tick on a thread of its own and shows
// the bitmap there; opened without a parent it shows nothing, and tests drive ticks and mouse
// events directly.
//
// Threads: the tick, the paint and the mouse run on the view's thread and never take the
// plug-in mutex. PushValueToControls, SetGrayedForParam and MarkAllChanged run on whatever
// thread changes a parameter; they touch only the controls' atomic fields. The control list
// is built before any other thread sees the object and never changes afterwards.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/iplug/IGraphicsTypes.h"
#include "platform/iplug/IHeadlessResponder.h"
#include "platform/iplug/IPopupMenu.h"
#include "platform/ycairo/ycairo.h"

class IPlugBase;
class IParam;
class IControl;
class IGraphicsView;

class IGraphics : public ycairo_bitmap
{
public:
    static constexpr int kDefaultFPS = 30;

    // A frame rate of 0 or less means kDefaultFPS.
    IGraphics(IPlugBase* plug, int width, int height, int fps = 0);
    // Closes an open view and deletes every attached control.
    ~IGraphics() override;
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int FPS() const { return mFPS; }
    IPlugBase* GetPlug() const { return mPlug; }

    // Keeps a copy of the text.
    void SetBundleID(const char* id) { mBundleID = id ? id : ""; }
    const char* GetBundleID() const { return mBundleID.c_str(); }

    // Takes ownership; returns the control's index in the list.
    int AddControl(IControl* control);
    int NControls() const { return int(mControls.size()); }
    IControl* GetControl(int idx) const;

    // Every control bound to param takes the value through TakePlugValue. A plain value
    // (normalized false) is first mapped through the parameter's normalisation.
    void PushValueToControls(int param, bool normalized, double value);
    // Dims (and stops the mouse reaching) or restores every control bound to param.
    void SetGrayedForParam(int param, bool gray);
    // MarkChanged(false) on every control.
    void MarkAllChanged();

    // Creates the drawing bitmap (width x height pixels, zeroed) if it does not exist yet.
    void PrepDraw();
    // 0x00RRGGBB of a pixel; 0 outside the bitmap or before it exists.
    uint32_t GetPixel(int x, int y) const;
    // Finishes the drawing context's pending work on the bitmap's pixels.
    void FlushDrawing();

    // ycairo_bitmap
    uint32_t* BitmapBits() override;
    int BitmapWidth() const override { return mWidth; }
    int BitmapHeight() const override { return mHeight; }
    int BitmapRowLength() const override { return mWidth; }
    void SetDrawingContext(ycairo_context* context) override { mDrawContext = context; }
    ycairo_context* DrawingContext() const { return mDrawContext; }

    // Union of mArea of every control that needs painting; false when it is empty.
    bool IsDirty(IRECT* pR);
    // Paints every visible control whose rectangle meets r, in list order, each clipped to r as
    // well as to its own rectangle, then settles the flags of every control. Returns
    // CAIRO_STATUS_SUCCESS when the frame came out whole; otherwise (the drawing context broke,
    // or an allocation failed while painting) the context is mended, every control is marked changed so that
    // the next paint draws the whole editor again, and the reason is returned.
    cairo_status_t PaintAll(IRECT r);
    // One tick of the view's timer: IsDirty, then PaintAll when something is dirty.
    // Returns true when it painted.
    bool OnTimerTick();

    // Mouse events, in editor pixels.
    void OnMouseDown(int x, int y, const IMouseState& mod);
    void OnMouseDrag(int x, int y, const IMouseState& mod);
    void OnMouseUp(int x, int y, const IMouseState& mod);
    void OnMouseDblClick(int x, int y, const IMouseState& mod);
    void OnMouseWheel(int x, int y, const IMouseState& mod, int delta);
    void ReleaseMouseCapture();
    // Index of the last attached control that is visible, not greyed and contains the point;
    // -1 when none.
    int GetMouseControlIdx(int x, int y) const;
    int CapturedControlIdx() const { return mMouseCapture; }

    // The view. A parent (an AAX_NativeParent) starts the view thread, which from then on owns
    // the bitmap and the mouse dispatch; false, with ViewError() saying why, when the view
    // could not be opened. A null parent opens a view that shows nothing and runs no thread.
    // An open view is closed first.
    bool OpenWindow(void* parent);
    // Stops the view's timer and ends its thread; the controls stay. Not from the view thread.
    // A thread that does not end in a few seconds (the window system stopped answering) is
    // abandoned: ViewAbandoned() is true from then on, no view opens again, and the graphics
    // object must never be destroyed (its thread may still paint).
    void CloseWindow();
    bool ViewAbandoned() const { return mViewAbandoned; }
    bool WindowIsOpen() const { return mWindowOpen; }
    const std::string& ViewError() const { return mViewError; }

    // The kit's value entry for a control's parameter: a popup of the value texts for
    // enumerated parameters and for bool parameters with value texts, else a text field.
    void PromptParamInput(IControl* control, IParam* param, IRECT rect);
    // Ends the mouse capture and shows the menu at anchor. Returns the menu with mPickedIndex
    // set when an entry was picked, null when dismissed or when no view is open.
    IPopupMenu* ShowPopupMenu(IPopupMenu* menu, IRECT anchor);
    // A file dialog (action 1 save, 0 open) for the given extension. An empty folder becomes
    // the default folder. The file string is cleared, and on confirmation set to the full path
    // and folder to its folder with a trailing separator. Returns true when confirmed; without
    // an open view the dialog is cancelled.
    bool AskForFile(std::string* file, int action, std::string* folder, const char* extensions);
    // A path whose last name is empty, "." or "..": it names a folder, never a file to save.
    // A save dialog adds no extension to it.
    static bool NamesAFolder(const std::string& path);

    IHeadlessResponder& Responder() { return mResponder; }

private:
    int HitControl(int x, int y) const { return GetMouseControlIdx(x, y); }
    // The kit's dialogs go to the view when it can show them, else to the responder.
    std::optional<int> AnswerPopup(const IHeadlessResponder::PopupRequest& request, const IPopupMenu& menu);
    std::optional<std::string> AnswerTextEntry(const IHeadlessResponder::TextEntryRequest& request);
    std::optional<std::string> AnswerFile(const IHeadlessResponder::FileRequest& request);
    void BeginEdit(IControl* control);
    void EndEdit();

    IPlugBase* mPlug;
    int mWidth;
    int mHeight;
    int mFPS;
    std::string mBundleID;
    std::vector<IControl*> mControls;
    std::vector<uint32_t> mBits;
    ycairo_context* mDrawContext = nullptr;
    // Read by the view thread (popups, text entry), which may outlive a close that abandons it.
    std::atomic<bool> mWindowOpen{false};
    std::unique_ptr<IGraphicsView> mView;
    bool mViewAbandoned = false;
    std::string mViewError;

    int mMouseCapture = -1;
    int mEditParam = -1; // parameter whose host edit is open, -1 for none
    int mMouseX = 0;
    int mMouseY = 0;

    IHeadlessResponder mResponder;
};
