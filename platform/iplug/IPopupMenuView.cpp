/*
 * Lays out a popup menu once, at construction: it repairs and measures each entry's text, stacks
 * fixed-height rows (dividers shorter) between 2-pixel borders, and places the rectangle at the
 * anchor inside the view. Pointer moves light the pickable row under the pointer, presses and
 * Escape end the menu through mDone and mPicked, and Paint draws from the stored layout. The menu
 * must not change afterwards, since mRows and mTexts are indexed like its items.
 */
#include "platform/iplug/IPopupMenuView.h"

#include <algorithm>

#include "platform/iplug/IPopupMenu.h"
#include "platform/ycairo/ycairo.h"

IPopupMenuView::IPopupMenuView(const IPopupMenu& menu, ycairo_text* text, IRECT anchor, int viewW, int viewH)
    : mMenu(menu), mText(text)
{
    // Measure the entries with the menu's font, on a scratch surface.
    double widest = 0.0;
    {
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t* cr = cairo_create(scratch);
        // Selects the font and size on the scratch context so the extents below measure with them;
        // without a face RenderText stops early and cairo's default font measures.
        mText->RenderText(cr, "", kFontSize, IColor(), IRECT(), kTextLeft, kTextMiddle);
        for (int i = 0; i < menu.NItems(); ++i)
        {
            mTexts.push_back(ycairo_text::ValidUtf8(menu.GetItem(i).text.c_str()));
            cairo_text_extents_t extents;
            cairo_text_extents(cr, mTexts.back().c_str(), &extents);
            widest = std::max(widest, extents.x_advance);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
    }
    // Rows start below a 2-pixel border and 2 more close the bottom; two entries around a divider
    // give 2+18+7+18+2 = 47.
    int height = 2;
    for (int i = 0; i < menu.NItems(); ++i)
    {
        const int rh = (menu.GetItem(i).flags & IPopupMenu::kEntryDivider) ? kDividerHeight : kRowHeight;
        mRows.push_back({height, rh});
        height += rh;
    }
    height = std::min(height + 2, viewH);
    // Example: a widest advance of 80.4 gives 80+18+12 = 110 pixels, widened to the anchor's width
    // when that is more.
    const int width = std::min(std::max(anchor.W(), int(widest) + kTickColumn + 2 * kPad), viewW);
    // At the anchor, below it when it fits, else above it, and never off the view.
    int top = anchor.B;
    if (top + height > viewH)
        top = anchor.T - height;
    // Too tall for either side of the anchor: the menu rests on the view's bottom edge instead.
    if (top < 0)
        top = std::max(0, viewH - height);
    const int left = std::clamp(anchor.L, 0, viewW - width);
    mRect = IRECT(left, top, left + width, top + height);
}

int IPopupMenuView::RowAt(int x, int y) const
{
    if (!Contains(x, y))
        return -1;
    // A point on the 2-pixel top or bottom border lies in no row.
    for (size_t i = 0; i < mRows.size(); ++i)
        if (y >= mRows[i].top && y < mRows[i].top + mRows[i].height)
            return int(i);
    return -1;
}

bool IPopupMenuView::Pickable(int row) const
{
    return row >= 0 && row < mMenu.NItems() &&
           !(mMenu.GetItem(row).flags & (IPopupMenu::kEntryDivider | IPopupMenu::kEntryDisabled));
}

bool IPopupMenuView::PointerMoved(int x, int y)
{
    int row = RowAt(x, y);
    // Dividers and disabled entries count as no row, so moving onto them clears the light; returns
    // true only when the lit row changes.
    if (!Pickable(row))
        row = -1;
    if (row == mHover)
        return false;
    mHover = row;
    return true;
}

bool IPopupMenuView::Pressed(int x, int y, const IMouseState& mod)
{
    if (!mod.L && !mod.R)
        return false;
    const int row = RowAt(x, y);
    // A press inside on a divider, a disabled entry or a border leaves the menu open; the press
    // always returns false.
    if (!Contains(x, y))
        mDone = true; // a click outside dismisses
    else if (Pickable(row))
    {
        mPicked = row;
        mDone = true;
    }
    return false;
}

bool IPopupMenuView::KeyPressed(const IKeyPress& key)
{
    if (key.key == IKeyPress::kKeyEscape)
        mDone = true;
    return false;
}

void IPopupMenuView::Paint(cairo_t* cr)
{
    const double w = mRect.W();
    PaintFrame(cr, 0.94, 0.35);
    for (size_t i = 0; i < mRows.size(); ++i)
    {
        const Row& row = mRows[i];
        const int flags = mMenu.GetItem(int(i)).flags;
        if (flags & IPopupMenu::kEntryDivider)
        {
            cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
            cairo_move_to(cr, 4.0, row.top + row.height * 0.5);
            cairo_line_to(cr, w - 4.0, row.top + row.height * 0.5);
            cairo_stroke(cr);
            continue;
        }
        const bool light = int(i) == mHover;
        if (light)
        {
            cairo_set_source_rgb(cr, 0.22, 0.45, 0.85);
            cairo_rectangle(cr, 1.0, row.top, w - 2.0, row.height);
            cairo_fill(cr);
        }
        // Disabled entries stay grey; white ink is only for the lit row's blue.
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
            // Restores the width, since the context is shared with later drawing.
            cairo_set_line_width(cr, 1.0);
        }
        mText->RenderText(cr, mTexts[i].c_str(), kFontSize, ink,
                          IRECT(kTickColumn, row.top, int(w) - kPad, row.top + row.height), kTextLeft, kTextMiddle);
    }
}
