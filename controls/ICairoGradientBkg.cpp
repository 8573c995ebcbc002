/*
 * Fills its area with a vertical gradient, the top colour at the top edge and the bottom colour at
 * the bottom, and can stroke a border in the base colour; invert swaps which end holds the base.
 */
#include "controls/ICairoGradientBkg.h"

namespace
{
// The light colour is not clamped: cairo draws components above 255 at full intensity.
IColor Lighter(IColor c)
{
    // Base (40, 40, 40) gives (60, 60, 60); alpha is always 255.
    return IColor(255, int(c.R * 1.5), int(c.G * 1.5), int(c.B * 1.5));
}
} // namespace

ICairoGradientBkg::ICairoGradientBkg(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor baseColor,
                                     bool invert, bool border)
    : IControl(plug, rect, -1, IChannelBlend(IChannelBlend::kBlendNone, 1.0)), ycairo_gui(context, this),
      mBottomColor(invert ? Lighter(baseColor) : baseColor), mTopColor(invert ? baseColor : Lighter(baseColor)),
      mDrawBorder(border), mInvert(invert)
{
}

bool ICairoGradientBkg::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    const IRECT& r = mArea;
    int w = r.R - r.L;
    int h = r.B - r.T;

    cairo_pattern_t* gradient = cairo_pattern_create_linear(0.0, r.T, 0.0, r.B);
    cairo_pattern_add_color_stop_rgba(gradient, 1.0, mBottomColor.R / 255.0, mBottomColor.G / 255.0,
                                      mBottomColor.B / 255.0, 1.0);
    cairo_pattern_add_color_stop_rgba(gradient, 0.0, mTopColor.R / 255.0, mTopColor.G / 255.0, mTopColor.B / 255.0,
                                      1.0);
    cairo_rectangle(cr, r.L, r.T, w, h);
    cairo_set_source(cr, gradient);
    // Keeps the rectangle path so the border stroke follows the same outline.
    cairo_fill_preserve(cr);

    if (mDrawBorder)
    {
        // Whichever end holds the unlightened base colour, after the constructor's swap.
        const IColor& base = mInvert ? mTopColor : mBottomColor;
        cairo_set_source_rgb(cr, base.R / 255.0, base.G / 255.0, base.B / 255.0);
        // Centred on the clip edge: one pixel of it shows.
        cairo_set_line_width(cr, 2.0);
        cairo_stroke(cr);
    }

    // cairo_set_source keeps its own reference, so the pattern is released here after the fill and
    // stroke.
    cairo_pattern_destroy(gradient);
    StopDrawing();
    return true;
}
