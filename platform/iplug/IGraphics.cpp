#include "platform/iplug/IGraphics.h"

#include <cairo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/aax/AAX_NativeParent.h"
#include "platform/iplug/IControl.h"
#include "platform/iplug/IGraphicsView.h"
#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugBase.h"
#include "platform/iplug/ITextEntryView.h"

IGraphics::IGraphics(IPlugBase* plug, int width, int height, int fps)
    : mPlug(plug), mWidth(width > 0 ? width : 0), mHeight(height > 0 ? height : 0), mFPS(fps > 0 ? fps : kDefaultFPS)
{
}

IGraphics::~IGraphics()
{
    CloseWindow();
    if (mDrawContext)
        mDrawContext->BuildSurface(nullptr);
    for (IControl* control : mControls)
        delete control;
    mControls.clear();
}

int IGraphics::AddControl(IControl* control)
{
    if (!control)
        return -1;
    control->SetGraphics(this);
    mControls.push_back(control);
    return NControls() - 1;
}

IControl* IGraphics::GetControl(int idx) const
{
    if (idx < 0 || idx >= NControls())
        return nullptr;
    return mControls[size_t(idx)];
}

void IGraphics::PushValueToControls(int param, bool normalized, double value)
{
    if (!normalized)
    {
        IParam* p = mPlug ? mPlug->GetParam(param) : nullptr;
        if (!p)
            return;
        value = p->ToNormalized(value);
    }
    for (IControl* control : mControls)
        if (control->ParamIdx() == param)
            control->TakePlugValue(value);
}

void IGraphics::SetGrayedForParam(int param, bool gray)
{
    for (IControl* control : mControls)
        if (control->ParamIdx() == param)
            control->SetGrayed(gray);
}

void IGraphics::MarkAllChanged()
{
    for (IControl* control : mControls)
        control->MarkChanged(false);
}

// ---------------------------------------------------------------------------------------------
// Bitmap

void IGraphics::PrepDraw()
{
    if (mBits.empty() && mWidth > 0 && mHeight > 0)
        mBits.assign(size_t(mWidth) * size_t(mHeight), 0u);
}

uint32_t* IGraphics::BitmapBits()
{
    PrepDraw();
    return mBits.empty() ? nullptr : mBits.data();
}

uint32_t IGraphics::GetPixel(int x, int y) const
{
    if (mBits.empty() || x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return 0;
    if (mDrawContext && mDrawContext->GetSurface())
        cairo_surface_flush(mDrawContext->GetSurface());
    return mBits[size_t(y) * size_t(mWidth) + size_t(x)] & 0x00FFFFFFu;
}

void IGraphics::FlushDrawing()
{
    if (mDrawContext && mDrawContext->GetSurface())
        cairo_surface_flush(mDrawContext->GetSurface());
}

// ---------------------------------------------------------------------------------------------
// Redraw

bool IGraphics::IsDirty(IRECT* pR)
{
    IRECT dirty;
    for (IControl* control : mControls)
        if (control->NeedsPaint())
            dirty = dirty.Union(*control->GetRECT());
    if (pR)
        *pR = dirty;
    return !dirty.Empty();
}

cairo_status_t IGraphics::PaintAll(IRECT r)
{
    // Each control clips itself to its own rectangle; it is also held to the area being
    // redrawn, so a large control met by the area (the window background) does not erase the
    // controls outside it that are not repainted.
    cairo_t* cr = mDrawContext ? mDrawContext->GetCairo() : nullptr;
    // pixman, and cairo in places, leave out what they found no memory for without telling; the
    // failed allocation still leaves ENOMEM in errno. Read after each control: one whose own
    // arithmetic sets errno (a logarithm of zero) does so before it draws.
    bool allocationFailed = false;
    for (IControl* control : mControls)
    {
        if (control->IsHidden() || !control->GetRECT()->Intersects(r))
            continue;
        errno = 0;
        if (cr)
        {
            cairo_reset_clip(cr);
            cairo_new_path(cr);
            cairo_rectangle(cr, r.L, r.T, r.R - r.L, r.B - r.T);
            cairo_clip(cr);
        }
        control->Paint(this);
        allocationFailed = allocationFailed || errno == ENOMEM;
    }
    if (cr)
        cairo_reset_clip(cr);
    for (IControl* control : mControls)
        control->FinishPaint();
    // One failed draw would leave the shared context refusing every later one, and this frame
    // without whatever came after it.
    cairo_status_t why = CAIRO_STATUS_SUCCESS;
    if (mDrawContext && mDrawContext->RecoverIfBroken(&why))
        MarkAllChanged();
    else if (allocationFailed)
    {
        why = CAIRO_STATUS_NO_MEMORY;
        MarkAllChanged();
    }
    return why;
}

bool IGraphics::OnTimerTick()
{
    IRECT dirty;
    if (!IsDirty(&dirty))
        return false;
    PaintAll(dirty);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Mouse

int IGraphics::GetMouseControlIdx(int x, int y) const
{
    for (int i = NControls() - 1; i >= 0; --i)
    {
        IControl* control = mControls[size_t(i)];
        if (!control->IsHidden() && !control->IsGrayed() && control->ContainsPoint(x, y))
            return i;
    }
    return -1;
}

void IGraphics::BeginEdit(IControl* control)
{
    EndEdit();
    int param = control->ParamIdx();
    if (param < 0 || !mPlug)
        return;
    mEditParam = param;
    mPlug->BeginInformHostOfParamChange(param);
}

void IGraphics::EndEdit()
{
    if (mEditParam >= 0 && mPlug)
        mPlug->EndInformHostOfParamChange(mEditParam);
    mEditParam = -1;
}

void IGraphics::OnMouseDown(int x, int y, const IMouseState& mod)
{
    mMouseX = x;
    mMouseY = y;
    int idx = HitControl(x, y);
    mMouseCapture = idx;
    if (idx < 0)
        return;
    IControl* control = mControls[size_t(idx)];
    BeginEdit(control);
    control->HandlePress(x, y, &mod);
}

void IGraphics::OnMouseDrag(int x, int y, const IMouseState& mod)
{
    if (mMouseCapture < 0)
        return;
    int dX = x - mMouseX;
    int dY = y - mMouseY;
    if (dX == 0 && dY == 0)
        return;
    mMouseX = x;
    mMouseY = y;
    mControls[size_t(mMouseCapture)]->HandleDrag(x, y, dX, dY, &mod);
}

void IGraphics::OnMouseUp(int x, int y, const IMouseState& mod)
{
    int idx = mMouseCapture >= 0 ? mMouseCapture : HitControl(x, y);
    mMouseCapture = -1;
    if (idx >= 0)
        mControls[size_t(idx)]->HandleRelease(x, y, &mod);
    // Ends the edit begun by the press, if any; a release alone opens none to end.
    EndEdit();
}

void IGraphics::OnMouseDblClick(int x, int y, const IMouseState& mod)
{
    int idx = HitControl(x, y);
    if (idx < 0)
        return;
    IControl* control = mControls[size_t(idx)];
    if (control->DoubleClickAsPress())
    {
        OnMouseDown(x, y, mod);
        return;
    }
    mMouseX = x;
    mMouseY = y;
    mMouseCapture = idx;
    control->HandleDoubleClick(x, y, &mod);
}

void IGraphics::OnMouseWheel(int x, int y, const IMouseState& mod, int delta)
{
    int idx = mMouseCapture >= 0 ? mMouseCapture : HitControl(x, y);
    if (idx >= 0)
        mControls[size_t(idx)]->HandleWheel(x, y, &mod, delta);
}

void IGraphics::ReleaseMouseCapture()
{
    mMouseCapture = -1;
}

// ---------------------------------------------------------------------------------------------
// View and kit dialogs

namespace
{

// A view whose thread was abandoned: the thread runs on and uses it, so it lives as long as the
// process (held where a leak check sees it).
void KeepForever(std::unique_ptr<IGraphicsView> view)
{
    static std::mutex lock;
    static auto* kept = new std::vector<IGraphicsView*>();
    IGraphicsView* forever = view.release();
    std::lock_guard<std::mutex> guard(lock);
    // Without memory for the note it is kept all the same, only out of a leak check's sight.
    try
    {
        kept->push_back(forever);
    }
    catch (const std::bad_alloc&)
    {
    }
}

} // namespace

bool IGraphics::OpenWindow(void* parent)
{
    CloseWindow();
    mViewError.clear();
    if (mViewAbandoned)
    {
        // Its thread may still paint the bitmap.
        mViewError = "the editor's last view did not close";
        if (parent)
            static_cast<AAX_NativeParent*>(parent)->error = mViewError;
        return false;
    }
    try
    {
        PrepDraw();
        mWindowOpen = true;
        if (!parent)
            return true;
        mView = IGraphicsView::Create(this, static_cast<AAX_NativeParent*>(parent), &mViewError);
        if (mView && !mView->Start())
        {
            if (mView->Abandoned())
            {
                mViewAbandoned = true;
                static_cast<AAX_NativeParent*>(parent)->viewAbandoned = true;
                KeepForever(std::move(mView));
                mViewError = "the window system did not answer";
            }
            else
            {
                mViewError = mView->Error();
            }
            mView.reset();
        }
    }
    catch (const std::bad_alloc&)
    {
        // Nothing throws once a view started.
        mView.reset();
        mWindowOpen = false;
        mViewError = "not enough memory";
    }
    if (!mView)
    {
        mWindowOpen = false;
        static_cast<AAX_NativeParent*>(parent)->error = mViewError;
    }
    return mWindowOpen;
}

void IGraphics::CloseWindow()
{
    if (mView)
    {
        if (!mView->Stop())
        {
            // The abandoned thread may still be inside an event: the mouse capture and the open
            // edit stay its own, untouched from here on.
            mViewAbandoned = true;
            KeepForever(std::move(mView));
            mWindowOpen = false;
            return;
        }
        mView.reset();
    }
    mWindowOpen = false;
    mMouseCapture = -1;
    EndEdit();
}

IPopupMenu* IGraphics::ShowPopupMenu(IPopupMenu* menu, IRECT anchor)
{
    ReleaseMouseCapture();
    if (!menu || !mWindowOpen)
        return nullptr;
    IHeadlessResponder::PopupRequest request;
    request.anchor = anchor;
    for (int i = 0; i < menu->NItems(); ++i)
    {
        request.entries.push_back(menu->GetItem(i).text);
        request.flags.push_back(menu->GetItem(i).flags);
    }
    std::optional<int> pick = AnswerPopup(request, *menu);
    // A divider counts as an entry; a disabled entry cannot be picked.
    if (!pick || *pick < 0 || *pick >= menu->NItems() || (menu->GetItem(*pick).flags & IPopupMenu::kEntryDisabled))
        return nullptr;
    menu->mPickedIndex = *pick;
    return menu;
}

void IGraphics::PromptParamInput(IControl* control, IParam* param, IRECT rect)
{
    if (!control || !param)
        return;
    bool popup =
        param->Type() == IParam::kEnumParam || (param->Type() == IParam::kBoolParam && param->ValueTextCount() > 0);
    if (popup)
    {
        char current[128];
        param->FormatValue(false, current, true, param->Value());
        IPopupMenu menu;
        int count = param->ValueTextCount();
        for (int k = 0; k < count; ++k)
        {
            // Entry k is the text of value k.
            const char* text = param->ValueTextFor(double(k));
            if (!text)
                text = "";
            menu.AppendEntry(text, -1, std::strcmp(text, current) == 0 ? IPopupMenu::kEntryChecked : 0);
        }
        if (ShowPopupMenu(&menu, rect) && menu.mPickedIndex >= 0 && menu.mPickedIndex < count)
            control->TakeUserValue(param->ToNormalized(double(menu.mPickedIndex)));
        return;
    }

    if (!mWindowOpen)
        return;
    IHeadlessResponder::TextEntryRequest request;
    char prefill[128];
    param->FormatValue(false, prefill, false, param->Value());
    request.prefill = prefill;
    request.box = rect;
    request.maxChars = control->EntryMaxChars();
    std::optional<std::string> text = AnswerTextEntry(request);
    if (!text)
        return;
    const std::string entered = ITextEntryView::Kept(*text, request.maxChars);
    control->TakeUserValue(param->ToNormalized(IParam::ReadLeadingNumber(entered.c_str())));
}

bool IGraphics::NamesAFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() || name == "." || name == "..";
}

bool IGraphics::AskForFile(std::string* file, int action, std::string* folder, const char* extensions)
{
    if (!file || !folder)
        return false;
    // Like a popup, a dialog needs a view to open in: without one it is cancelled.
    if (!mWindowOpen)
    {
        file->clear();
        return false;
    }
    if (folder->empty())
    {
        const char* home = std::getenv("HOME");
        *folder = std::string(home ? home : "") + "/Desktop/";
    }
    IHeadlessResponder::FileRequest request;
    request.action = action;
    request.folder = *folder;
    request.proposedName = *file;
    request.extensions = extensions ? extensions : "";
    file->clear();
    std::optional<std::string> path = AnswerFile(request);
    if (!path || path->empty())
        return false;
    std::string chosen = *path;
    // A saved name typed without the extension gets it. A path that names a folder has no
    // name to give it to: it stays as typed, for the saver to refuse.
    if (action == 1 && !request.extensions.empty() && !NamesAFolder(chosen))
    {
        std::string dotted = "." + request.extensions;
        size_t slash = chosen.find_last_of('/');
        std::string base = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
        if (base.size() < dotted.size() || base.compare(base.size() - dotted.size(), dotted.size(), dotted) != 0)
            chosen += dotted;
    }
    *file = chosen;
    size_t slash = chosen.find_last_of('/');
    if (slash != std::string::npos)
        *folder = chosen.substr(0, slash + 1);
    return true;
}

std::optional<int> IGraphics::AnswerPopup(const IHeadlessResponder::PopupRequest& request, const IPopupMenu& menu)
{
    if (!mView || !mView->ServesDialogs())
        return mResponder.AnswerPopup(request);
    int pick = mView->RunPopupMenu(menu, request.anchor);
    if (pick < 0)
        return std::nullopt;
    return pick;
}

std::optional<std::string> IGraphics::AnswerTextEntry(const IHeadlessResponder::TextEntryRequest& request)
{
    if (!mView || !mView->ServesDialogs())
        return mResponder.AnswerTextEntry(request);
    std::string text;
    if (!mView->RunTextEntry(request.prefill, request.box, request.maxChars, &text))
        return std::nullopt;
    return text;
}

std::optional<std::string> IGraphics::AnswerFile(const IHeadlessResponder::FileRequest& request)
{
    if (!mView || !mView->ServesDialogs())
        return mResponder.AnswerFile(request);
    // A path field across the editor, prefilled with the folder and the proposed name.
    constexpr int kPathChars = 4096;
    const int mid = mHeight / 2;
    std::string path;
    if (!mView->RunTextEntry(request.folder + request.proposedName, IRECT(10, mid - 12, mWidth - 10, mid + 12),
                             kPathChars, &path))
        return std::nullopt;
    return path;
}
