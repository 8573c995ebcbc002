#pragma once
// The popup menu of a window view: its rows, placed at the anchor inside the view, the entry
// under the pointer, the pick and the painting.
#include <string>
#include <vector>

#include "platform/iplug/IOverlayView.h"

class IPopupMenu;
class ycairo_text;

class IPopupMenuView final : public IOverlayView
{
public:
    static constexpr int kRowHeight = 18;
    static constexpr int kDividerHeight = 7;
    static constexpr int kTickColumn = 18;
    static constexpr int kPad = 6;

    struct Row
    {
        int top = 0, height = 0;
    };

    // Measures the entries with text's font (which must outlive the menu, as must menu). The
    // menu opens below the anchor when it fits, else above it, and never off a view of
    // viewW by viewH; it is at least as wide as the anchor.
    IPopupMenuView(const IPopupMenu& menu, ycairo_text* text, IRECT anchor, int viewW, int viewH);

    const std::vector<Row>& Rows() const { return mRows; }
    // The row under a point of the menu; -1 outside every row.
    int RowAt(int x, int y) const;
    // An entry that can be picked: not a divider, not disabled.
    bool Pickable(int row) const;
    // The lit entry, -1 for none.
    int Hover() const { return mHover; }
    // The picked entry once done, -1 when the menu was dismissed.
    int Picked() const { return mPicked; }

    // Lights the pickable entry under the pointer.
    bool PointerMoved(int x, int y) override;
    // A left or right press picks the entry under it; outside the menu it dismisses it.
    bool Pressed(int x, int y, const IMouseState& mod) override;
    // Escape dismisses.
    bool KeyPressed(const IKeyPress& key) override;
    void Paint(cairo_t* cr) override;

private:
    const IPopupMenu& mMenu;
    ycairo_text* mText;
    std::vector<std::string> mTexts;
    std::vector<Row> mRows;
    int mHover = -1;
    int mPicked = -1;
};
