/*
 * Keeps a one-line text value edited only at its end: there is no caret position, so typing
 * appends and Backspace removes the last character. The prefill starts selected, and the first
 * Backspace or typed character replaces it whole. Enter, Escape or a press outside set mDone,
 * Enter also mConfirmed. Paint shifts the text left so its end stays visible.
 */
#include "platform/iplug/ITextEntryView.h"

#include <algorithm>

#include "platform/common/Utf8.h"
#include "platform/ycairo/ycairo.h"

namespace
{

// A character that is text: not a control character (C0, DEL, C1), nor a surrogate or beyond
// Unicode, which have no UTF-8 form.
bool IsText(char32_t c)
{
    // Tab (0x09) and 0x85 are rejected; U+10FFFF is the last character accepted.
    return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && !(c >= 0xD800 && c < 0xE000) && c <= 0x10FFFF;
}

} // namespace

std::string ITextEntryView::Kept(const std::string& text, int maxChars)
{
    // A negative maxChars keeps nothing; "abcdé" with 4 keeps "abcd".
    return FirstUtf8Characters(ycairo_text::ValidUtf8(text.c_str()), size_t(std::max(maxChars, 0)));
}

ITextEntryView::ITextEntryView(const std::string& prefill, int maxChars, ycairo_text* text, IRECT box, int viewW,
                               int viewH)
    : mText(text), mValue(Kept(prefill, maxChars)), mMaxChars(size_t(std::max(maxChars, 0)))
{
    const int width = std::min(std::max(box.W(), kMinWidth), viewW);
    const int height = std::min(std::max(box.H(), kMinHeight), viewH);
    const int left = std::clamp(box.L, 0, viewW - width);
    // Centred on the box: at T=100 and 10 high, an 18-high field gets top 100+(10-18)/2 = 96.
    const int top = std::clamp(box.T + (box.H() - height) / 2, 0, viewH - height);
    mRect = IRECT(left, top, left + width, top + height);
}

bool ITextEntryView::Pressed(int x, int y, const IMouseState&)
{
    if (!Contains(x, y))
        mDone = true;
    else
        mSelected = false;
    return !mDone;
}

bool ITextEntryView::KeyPressed(const IKeyPress& key)
{
    switch (key.key)
    {
    case IKeyPress::kKeyEnter:
        mConfirmed = true;
        mDone = true;
        return false;
    case IKeyPress::kKeyEscape: mDone = true; return false;
    case IKeyPress::kKeyBackspace:
        if (mSelected)
            mValue.clear();
        else if (!mValue.empty())
        {
            // The whole last character: the text stays valid UTF-8 for cairo, which refuses
            // anything else for good.
            mValue.pop_back();
            DropCutUtf8Character(mValue);
        }
        mSelected = false;
        return true;
    case IKeyPress::kKeyCaret: mSelected = false; return true;
    case IKeyPress::kKeyChar:
        if (!IsText(key.typed))
            return false;
        if (mSelected)
            mValue.clear();
        mSelected = false;
        // Counts characters, not bytes: with maxChars 3, "aé" (3 bytes, 2 characters) still takes
        // one more.
        if (CountUtf8Characters(mValue) < mMaxChars)
            AppendUtf8(mValue, key.typed);
        return true;
    case IKeyPress::kKeyOther: return false;
    }
    return false;
}

void ITextEntryView::Paint(cairo_t* cr)
{
    const double w = mRect.W(), h = mRect.H();
    PaintFrame(cr, 1.0, 0.2);
    // Measure, keeping the end of a long text in view.
    mText->RenderText(cr, "", kFontSize, IColor(), IRECT(), kTextLeft, kTextMiddle);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, mValue.c_str(), &extents);
    // Room is the width less two 3-pixel margins and 2 more; at w=64 it is 56, and a 70.3-wide
    // text shifts 15 pixels left, so x0 = -12.
    const double room = w - 2.0 * 3 - 2.0;
    const int shift = extents.x_advance > room ? int(extents.x_advance - room) + 1 : 0;
    const int x0 = 3 - shift;
    cairo_rectangle(cr, 1.0, 1.0, w - 2.0, h - 2.0);
    // The clip keeps the shifted start of the text off the frame.
    cairo_clip(cr);
    if (mSelected && !mValue.empty())
    {
        cairo_set_source_rgb(cr, 0.22, 0.45, 0.85);
        cairo_rectangle(cr, x0, 3.0, extents.x_advance, h - 6.0);
        cairo_fill(cr);
    }
    const IColor ink = mSelected ? IColor(255, 255, 255, 255) : IColor(255, 0, 0, 0);
    mText->RenderText(cr, mValue.c_str(), kFontSize, ink, IRECT(x0, 0, int(w), int(h)), kTextLeft, kTextMiddle);
    // The caret shows only without a selection, 1.5 pixels past the text's end.
    if (!mSelected)
    {
        cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
        cairo_move_to(cr, x0 + extents.x_advance + 1.5, 3.0);
        cairo_line_to(cr, x0 + extents.x_advance + 1.5, h - 3.0);
        cairo_stroke(cr);
    }
    // Resets the clip so later drawing on the shared context is not cut to the field.
    cairo_reset_clip(cr);
}
