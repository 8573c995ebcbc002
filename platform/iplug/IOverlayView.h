#pragma once
// A modal overlay of a window view (the popup menu, the one-line text field): where it sits in
// the view, what the pointer and the keys do to it, and its painting with cairo. It knows
// nothing of the window system: the view hands it input in the overlay's own coordinates and
// shows the pixels it paints.
#include <cairo.h>

#include "platform/iplug/IGraphicsTypes.h"

// A key press, as the overlays tell keys apart.
struct IKeyPress
{
    enum EKey
    {
        kKeyOther = 0,
        kKeyEnter, // Return or the keypad's Enter
        kKeyEscape,
        kKeyBackspace,
        kKeyCaret, // Left, Right, Home, End
        kKeyChar   // a character, its Unicode code point in typed
    };
    EKey key = kKeyOther;
    char32_t typed = 0;
};

class IOverlayView
{
public:
    static constexpr double kFontSize = 12.0;

    virtual ~IOverlayView() = default;

    // The overlay's rectangle in the view.
    IRECT Rect() const { return mRect; }
    // A point in the overlay's own coordinates.
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < mRect.W() && y < mRect.H(); }
    // Ended: picked, confirmed, dismissed or cancelled.
    bool Done() const { return mDone; }

    // Input in the overlay's coordinates (a press may be outside it). Each returns true when
    // the overlay must be painted again.
    virtual bool PointerMoved(int x, int y) = 0;
    virtual bool Pressed(int x, int y, const IMouseState& mod) = 0;
    virtual bool KeyPressed(const IKeyPress& key) = 0;
    // Paints the whole overlay into cr, whose surface is the overlay's size.
    virtual void Paint(cairo_t* cr) = 0;

protected:
    // Clears everything to the background grey and strokes a one-pixel border; the overlay's
    // painting starts with it.
    void PaintFrame(cairo_t* cr, double background, double border) const
    {
        cairo_reset_clip(cr);
        cairo_new_path(cr);
        cairo_set_source_rgb(cr, background, background, background);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, border, border, border);
        cairo_set_line_width(cr, 1.0);
        cairo_rectangle(cr, 0.5, 0.5, mRect.W() - 1.0, mRect.H() - 1.0);
        cairo_stroke(cr);
    }

    IRECT mRect;
    bool mDone = false;
};
