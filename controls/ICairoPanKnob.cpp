/*
 * Paints the pan knob from its stored value: the ring, a pointer arc, the inner disc and the L/C/R
 * text in the value box. When dimmed, lower alpha greys it.
 */
#include "controls/ICairoPanKnob.h"

bool ICairoPanKnob::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    const KnobGeometry g(mArea, mKnobShiftY);
    const double v = mNormValue.load(std::memory_order_relaxed);
    // 135 degrees at 0, straight up at 0.5, 405 degrees at 1.
    const double a = ((v + v + -1.0) * 135.0 + 270.0) * 0.017453292519943295;
    const bool dimmed = mDimmed.load(std::memory_order_relaxed);
    const double dim = dimmed ? 0.4 : 0.0;
    mColor.A = dimmed ? 128 : 255;

    DrawKnobRing(cr, g, mColor, dim);
    cairo_set_line_width(cr, g.lw);
    // The pointer is an arc 0.4 radians wide, centred on angle a, drawn just inside the ring.
    cairo_arc_negative(cr, g.cx, g.cy, (g.W * 0.5 - g.lw) + -0.1 * g.lw, a + 0.2, a + -0.2);
    cairo_stroke(cr);
    DrawKnobDisc(cr, g, mColor, dim);

    // From the knob's own value, never with a unit.
    mValueText = PanText(v);
    RenderText(cr, mValueText.c_str(), g.W / 6.0, mColor, mValueBox, kTextCenter, kTextMiddle);

    StopDrawing();
    return true;
}
