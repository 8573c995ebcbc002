#include "controls/ICairoOscilloscope.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {
constexpr double kDbPerNeper = 8.685889638065037;  // 20 log10(e)
const IColor kGridLabelColor{155, 128, 128, 128};
}  // namespace

ICairoOscilloscope::History::History(int size)
    : capacity(std::max(size, 1)),
      entries(new (std::nothrow) std::atomic<double>[size_t(std::max(size, 1))]()),
      length(std::max(size, 0))
{
}

double ICairoOscilloscope::History::Entry(int k, int writePos) const
{
    if (k < 0 || k >= capacity) return 0.0;
    // Entry 0 sits at the write position, older entries after it.
    int at = writePos + k;
    if (at >= capacity) at -= capacity;
    return entries[size_t(at)].load(std::memory_order_relaxed);
}

ICairoOscilloscope::ICairoOscilloscope(IPlugBase* plug, ycairo_context* context, IRECT rect,
                                       IColor color, double floorDb, bool showGrid)
    : IControl(plug, rect, -1, IChannelBlend(IChannelBlend::kBlendNone, 1.0)),
      ycairo_gui(context, this),
      ycairo_text(context),
      mColor(color),
      mWriter(std::make_shared<History>(rect.R - rect.L)),
      mShown(mWriter),
      mFloorDb(floorDb),
      mShowGrid(showGrid)
{
    mHitArea = IRECT(0, 0, 0, 0);
    LoadFont(kFontIdKnob, kFontResourceType, "resources/Exo2-Regular.otf");
}

void ICairoOscilloscope::ResetHistory(int sampleRate)
{
    if (sampleRate <= 0 || sampleRate > INT_MAX / kHistorySeconds) return;
    const int size = kHistorySeconds * sampleRate;
    if (sampleRate == mSampleRate.load(std::memory_order_relaxed) && mWriter->capacity == size)
    {
        // Same rate (a new block length): a cleared history of the same size, without
        // allocating on the thread that resets. A paint meanwhile may show part of it cleared.
        History& h = *mWriter;
        for (int i = 0; i < h.capacity; ++i)
            h.entries[size_t(i)].store(0.0, std::memory_order_relaxed);
        h.write.store(0, std::memory_order_release);
        h.length.store(size, std::memory_order_relaxed);
        return;
    }
    std::shared_ptr<History> fresh;
    try
    {
        fresh = std::make_shared<History>(size);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    if (!fresh->entries) return;
    mSampleRate.store(sampleRate, std::memory_order_relaxed);
    mWriter = fresh;
    // A paint still holding the old history keeps it alive until it is done; ours is released
    // after the lock.
    std::lock_guard<std::mutex> lock(mShownLock);
    mShown.swap(fresh);
}

std::shared_ptr<ICairoOscilloscope::History> ICairoOscilloscope::Shown() const
{
    std::lock_guard<std::mutex> lock(mShownLock);
    return mShown;
}

void ICairoOscilloscope::SetHistoryLength(int length)
{
    mWriter->length.store(std::clamp(length, 0, mWriter->capacity), std::memory_order_relaxed);
}

int ICairoOscilloscope::HistoryLength() const
{
    return Shown()->length.load(std::memory_order_relaxed);
}

int ICairoOscilloscope::HistoryCapacity() const { return Shown()->capacity; }

double ICairoOscilloscope::HistoryEntry(int k) const
{
    std::shared_ptr<History> h = Shown();
    return h->Entry(k, h->write.load(std::memory_order_acquire));
}

double ICairoOscilloscope::LevelToEntry(double level, double floorDb)
{
    double db = std::max(floorDb, std::log(std::fabs(level)) * kDbPerNeper);
    return std::max(0.0, 1.0 - db / floorDb);
}

void ICairoOscilloscope::TakePlugValue(double level)
{
    if (!std::isfinite(level)) return;
    History& h = *mWriter;
    // Moving the ring's start by one shifts every entry up at once; the oldest falls off.
    int next = h.write.load(std::memory_order_relaxed) - 1;
    if (next < 0) next = h.capacity - 1;
    h.entries[size_t(next)].store(LevelToEntry(level, mFloorDb), std::memory_order_relaxed);
    h.write.store(next, std::memory_order_release);
    MarkChanged(false);
    mRepaintPending.store(true, std::memory_order_relaxed);
}

bool ICairoOscilloscope::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr) return false;
    const IRECT& r = mArea;
    int w = r.R - r.L;
    int h = r.B - r.T;

    cairo_set_line_width(cr, 1.0);
    if (mShowGrid)
    {
        // Fixed fractions of the height: -6, -12 and -18 dB on a -36 dB floor.
        const double lines[3] = {r.T + h / 6.0, r.T + h / 3.0, r.T + h * 0.5};
        const char* labels[3] = {"-6dB", "-12dB", "-18dB"};
        for (int i = 0; i < 3; ++i)
            RenderText(cr, labels[i], 10.0, kGridLabelColor,
                       IRECT(r.R - 30, int(lines[i]), r.R, int(lines[i] + 12.0)), kTextCenter,
                       kTextMiddle);
        cairo_move_to(cr, r.L, r.T);
        cairo_line_to(cr, r.R, r.T);
        for (double y : lines)
        {
            cairo_move_to(cr, r.L, y);
            cairo_line_to(cr, r.R, y);
        }
        cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 1.0);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }

    cairo_set_line_width(cr, 2.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, mColor.R / 255.0, mColor.G / 255.0, mColor.B / 255.0);
    cairo_move_to(cr, r.L, r.B);

    // One length and one start for the whole loop; the buffer stays alive while we read it.
    std::shared_ptr<History> history = Shown();
    int n = history->length.load(std::memory_order_relaxed);
    int start = history->write.load(std::memory_order_acquire);
    const auto pointY = [&](int i) { return r.T + h - history->Entry(n - 1 - i, start) * h; };
    if (n <= w)
    {
        // At most one point per pixel column: every point.
        for (int i = 0; i < n; ++i)
            cairo_line_to(cr, double(r.L + (int64_t(w) * i) / n), pointY(i));
    }
    else
    {
        // Many points share a column: the curve there is a vertical run between the column's
        // lowest and highest points, entered at its first point and left at its last. Drawing
        // just those four points gives the same stroke and fill at a cost bounded by the width.
        int i = 0;
        while (i < n)
        {
            const int64_t x = r.L + (int64_t(w) * i) / n;
            // One past the last index in this column: w j / n < x - left + 1.
            const int end = int(std::min<int64_t>(n, ((x - r.L + 1) * n + w - 1) / w));
            const double first = pointY(i);
            int lo = i, hi = i;
            double yLo = first, yHi = first, yLast = first;
            for (int j = i + 1; j < end; ++j)
            {
                yLast = pointY(j);
                if (yLast < yLo) { yLo = yLast; lo = j; }
                if (yLast > yHi) { yHi = yLast; hi = j; }
            }
            // First, the two extremes in the order they came, last; each index once.
            const int last = end - 1;
            const int a = std::min(lo, hi), b = std::max(lo, hi);
            const double xd = double(x);
            cairo_line_to(cr, xd, first);
            if (a != i) cairo_line_to(cr, xd, a == lo ? yLo : yHi);
            if (b != i && b != a) cairo_line_to(cr, xd, b == lo ? yLo : yHi);
            if (last != i && last != a && last != b) cairo_line_to(cr, xd, yLast);
            i = end;
        }
    }
    history.reset();

    cairo_line_to(cr, r.R, r.B);
    cairo_line_to(cr, r.L, r.B);
    cairo_close_path(cr);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgba(cr, mColor.R / 255.0, mColor.G / 255.0, mColor.B / 255.0, 0.7);
    cairo_fill_preserve(cr);

    StopDrawing();
    return true;
}
