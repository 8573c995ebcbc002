/*
 * Paints the flat knob: ring, then value arc and pointer at angles set by the normalised value,
 * then disc, then the formatted value in the value box.
 */
#include "controls/ICairoFlatKnob.h"

#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugBase.h"

bool ICairoFlatKnob::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    const KnobGeometry g(mArea, mKnobShiftY);
    const double v = mNormValue.load(std::memory_order_relaxed);
    // v = 0 gives a = -2.35619 and v = 1 gives -7.06857, so the arc's end runs from 2.10619 to
    // 6.81857 radians.
    const double a = v * -4.71238 + -2.35619;
    const bool dimmed = mDimmed.load(std::memory_order_relaxed);
    const double dim = dimmed ? 0.4 : 0.0;
    // Writes the member colour, so each paint sets its alpha afresh from mDimmed.
    mColor.A = dimmed ? 128 : 255;

    DrawKnobRing(cr, g, mColor, dim);
    cairo_set_line_width(cr, g.lw);
    const double r = (g.W * 0.5 - g.lw) - 0.1 * g.lw;
    // Value arc: from 2.10619 to 2.10619 + 4.71238 v, nothing at v = 0.
    cairo_arc(cr, g.cx, g.cy, r, 2.10619, -0.25 - a);
    cairo_stroke(cr);
    // Pointer: 0.4 radians centred on 2.35619 + 4.71238 v.
    cairo_arc(cr, g.cx, g.cy, r, -(0.2 + a), -(a + -0.2));
    cairo_stroke(cr);
    DrawKnobDisc(cr, g, mColor, dim);

    char text[64] = "";
    const IParam* param = mPlugin ? mPlugin->GetParam(mBoundParam) : nullptr;
    if (param)
        param->FormatValueWithUnit(text, sizeof text);
    mValueText = text;
    RenderText(cr, mValueText.c_str(), g.W / 6.0, mColor, mValueBox, kTextCenter, kTextMiddle);

    StopDrawing();
    return true;
}
