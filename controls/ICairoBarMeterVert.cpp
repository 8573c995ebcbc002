#include "controls/ICairoBarMeterVert.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kDbPerNeper = 8.685889638065037; // 20 log10(e)
constexpr double kMeterRangeDb = 36.0;
} // namespace

ICairoBarMeterVert::ICairoBarMeterVert(IPlugBase* plug, ycairo_context* context, IRECT rect)
    : IControl(plug, rect, -1, IChannelBlend(IChannelBlend::kBlendNone, 1.0)), ycairo_gui(context, this)
{
    mHitArea = IRECT(0, 0, 0, 0);
}

void ICairoBarMeterVert::TakePlugValue(double level)
{
    // An infinite peak would never fall back.
    if (!std::isfinite(level))
        return;
    double a = std::fabs(level);
    double peak = mPeak.load(std::memory_order_relaxed);
    while (a > peak && !mPeak.compare_exchange_weak(peak, a, std::memory_order_relaxed))
    {
    }
    MarkChanged(false);
    mRepaintPending.store(true, std::memory_order_relaxed);
}

int ICairoBarMeterVert::MaskHeight(double peak, int h)
{
    // The dB magnitude over the scale: a peak above 1 covers as much as its reciprocal.
    double f = std::fabs(std::log(std::fabs(peak)) * kDbPerNeper) / kMeterRangeDb;
    double hf = h * f;
    if (!std::isfinite(hf) || hf >= h)
        return h;
    return std::min(h, int(hf));
}

bool ICairoBarMeterVert::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    const IRECT& r = mArea;
    int w = r.R - r.L;
    int h = r.B - r.T;
    int s = h / 6;
    // Before any drawing: the logarithm of a zero peak sets errno, which the paint reads for a
    // failed allocation.
    const int m = MaskHeight(mPeak.load(std::memory_order_relaxed), h);

    // The lower bands reach below the control and are cut by the clip.
    cairo_set_source_rgb(cr, 1.0, 0.0, 0.0);
    cairo_rectangle(cr, r.L, r.T, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1.0, 1.0, 0.0);
    cairo_rectangle(cr, r.L, r.B - 5 * s, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.0, 1.0, 0.0);
    cairo_rectangle(cr, r.L, r.B - 4 * s, w, h);
    cairo_fill(cr);

    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.7);
    cairo_move_to(cr, r.L, r.T);
    cairo_rel_line_to(cr, w, 0.0);
    cairo_rel_line_to(cr, 0.0, m);
    cairo_rel_line_to(cr, -w, 0.0);
    cairo_close_path(cr);
    cairo_fill(cr);
    StopDrawing();

    double peak = mPeak.load(std::memory_order_relaxed);
    double fallen;
    do
    {
        fallen = peak - kPeakFallPerPaint;
        if (fallen <= 0.0)
            fallen = 0.0;
    } while (!mPeak.compare_exchange_weak(peak, fallen, std::memory_order_relaxed));
    return true;
}
