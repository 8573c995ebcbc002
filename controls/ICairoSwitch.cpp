/*
 * Draws and toggles a two-state parameter control. HandlePress flips the normalised value between
 * 0 and 1 and marks the control changed. Paint strokes a ring and, while the value is above 0,
 * fills an inner disc in the same colour.
 */
#include "controls/ICairoSwitch.h"

#include <numbers>

ICairoSwitch::ICairoSwitch(IPlugBase* plug, int param, ycairo_context* context, IRECT rect, IColor color)
    : IControl(plug, rect, param, IChannelBlend(IChannelBlend::kBlendNone, 1.0)), ycairo_gui(context, this),
      mColor(color)
{
}

void ICairoSwitch::HandlePress(int, int, const IMouseState*)
{
    // Adding 1 and then wrapping anything above 1.001 to 0 turns 0 into 1, and 1 (now 2) into 0.
    double v = mNormValue.load(std::memory_order_relaxed) + 1.0;
    if (v > 1.001)
        v = 0.0;
    mNormValue.store(v, std::memory_order_relaxed);
    // Clamps a small value's v + 1 back to 1.
    MarkChanged(true);
}

bool ICairoSwitch::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    // Without a drawing surface nothing is painted and false is returned.
    if (!cr)
        return false;
    const int w = mArea.R - mArea.L;
    const int h = mArea.B - mArea.T;
    const double cx = mArea.L + w * 0.5;
    const double cy = mArea.T + h * 0.5;
    // Both radii come from the width; narrower than 10 pixels there is no ring.
    const int lw = int(w / 10.0);
    cairo_set_source_rgb(cr, mColor.R / 255.0, mColor.G / 255.0, mColor.B / 255.0);
    cairo_set_line_width(cr, lw);
    // For a width of 40, lw is 4, the ring's radius is 16 and the disc's radius is 12, so one line
    // width of gap separates them.
    cairo_arc(cr, cx, cy, w * 0.5 - lw, 0.0, 2.0 * std::numbers::pi);
    cairo_stroke(cr);
    if (mNormValue.load(std::memory_order_relaxed) > 0.0)
    {
        cairo_arc(cr, cx, cy, w * 0.5 - 2 * lw, 0.0, 2.0 * std::numbers::pi);
        cairo_fill(cr);
    }
    StopDrawing();
    return true;
}
