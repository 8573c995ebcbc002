/*
 * Paints the selected waveform as short strokes across the rectangle. Paint reads the atomic
 * waveform once and walks columns 2 to w - 2, taking each shape's y from the phase, the column
 * index or the slope. It then strokes all the segments together.
 */
#include "controls/ICairoOscDisplay.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

ICairoOscDisplay::ICairoOscDisplay(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor color)
    : IControl(plug, rect, -1, IChannelBlend(IChannelBlend::kBlendNone, 1.0)), ycairo_gui(context, this), mColor(color)
{
}

bool ICairoOscDisplay::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    const IRECT& r = mArea;
    int w = r.R - r.L;
    int H = r.B - r.T - 4;
    // Too small for the divisions below: one period needs at least one step.
    if (w < 5 || H < 1)
    {
        StopDrawing();
        return true;
    }

    int waveform = mWaveform.load(std::memory_order_relaxed);
    cairo_set_source_rgb(cr, mColor.R / 255.0, mColor.G / 255.0, mColor.B / 255.0);
    cairo_set_line_width(cr, 2.0);
    // For square, saw and out-of-range values the path starts at the bottom-left corner, which
    // gives square and saw their rising first edge.
    if (unsigned(waveform) >= 2u)
        cairo_move_to(cr, r.L + 2, r.B - 2);

    // This fits one sine period across the w - 4 inner columns: w 104 gives a step of 2π/100.
    double step = 2.0 * std::numbers::pi / (w - 4);
    double slope = H / (w - 4.0);
    double half = H * 0.5;
    double phase = 0.0;
    for (int i = 2; i <= w - 2; ++i)
    {
        double y = 0.0;
        bool point = true;
        switch (waveform)
        {
        case kSine: y = (r.B - 2) - (std::sin(phase) * half + half); break;
        // This folds 2i modulo 2H into a distance from H, so y bounces between T + 2 and T + 2 +
        // H.
        case kTriangle: y = r.T + 2 + std::abs(H - (2 * i % (2 * H))); break;
        case kSquare: y = i < w * 0.5 ? r.T + 2 : r.T + 2 + H; break;
        case kSaw: y = r.T + 2 + i * slope; break;
        default: point = false; break;
        }
        // Each point also starts the next segment: separate 2-pixel strokes, no joins.
        if (point)
        {
            cairo_line_to(cr, r.L + i, y);
            cairo_move_to(cr, r.L + i, y);
        }
        phase = phase + step;
    }
    // Square and saw end with an edge up to the top-right corner.
    if (waveform == kSquare || waveform == kSaw)
        cairo_line_to(cr, r.R - 2, r.T + 2);
    cairo_stroke(cr);

    StopDrawing();
    return true;
}
