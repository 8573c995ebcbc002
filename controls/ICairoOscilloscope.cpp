#include "controls/ICairoOscilloscope.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

namespace
{
constexpr double kDbPerNeper = 8.685889638065037; // 20 log10(e)
const IColor kGridLabelColor{155, 128, 128, 128};
} // namespace

ICairoOscilloscope::History::History(int size)
    : capacity(std::max(size, 1)), entries(new (std::nothrow) std::atomic<double>[size_t(std::max(size, 1))]()),
      length(std::max(size, 0))
{
}

double ICairoOscilloscope::History::Entry(int k, int writePos) const
{
    if (k < 0 || k >= capacity)
        return 0.0;
    // Entry 0 sits at the write position, older entries after it.
    int at = writePos + k;
    if (at >= capacity)
        at -= capacity;
    return entries[size_t(at)].load(std::memory_order_relaxed);
}

ICairoOscilloscope::ICairoOscilloscope(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor color,
                                       double floorDb, bool showGrid)
    : IControl(plug, rect, -1, IChannelBlend(IChannelBlend::kBlendNone, 1.0)), ycairo_gui(context, this),
      ycairo_text(context), mColor(color), mWriter(std::make_shared<History>(rect.R - rect.L)), mShown(mWriter),
      mFloorDb(floorDb), mShowGrid(showGrid)
{
    mHitArea = IRECT(0, 0, 0, 0);
    LoadFont(kFontIdKnob, kFontResourceType, "resources/Exo2-Regular.otf");
}

void ICairoOscilloscope::ResetHistory(int sampleRate)
{
    if (sampleRate <= 0 || sampleRate > INT_MAX / kHistorySeconds)
        return;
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
        mHistoryShort.store(false, std::memory_order_relaxed);
        return;
    }
    std::shared_ptr<History> fresh;
    try
    {
        fresh = std::make_shared<History>(size);
    }
    catch (const std::bad_alloc&)
    {
    }
    if (!fresh || !fresh->entries)
    {
        mHistoryShort.store(true, std::memory_order_relaxed);
        return;
    }
    mHistoryShort.store(false, std::memory_order_relaxed);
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

int ICairoOscilloscope::HistoryCapacity() const
{
    return Shown()->capacity;
}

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
    if (!std::isfinite(level))
        return;
    History& h = *mWriter;
    // Moving the ring's start by one shifts every entry up at once; the oldest falls off.
    int next = h.write.load(std::memory_order_relaxed) - 1;
    if (next < 0)
        next = h.capacity - 1;
    h.entries[size_t(next)].store(LevelToEntry(level, mFloorDb), std::memory_order_relaxed);
    h.write.store(next, std::memory_order_release);
    MarkChanged(false);
    mRepaintPending.store(true, std::memory_order_relaxed);
}

bool ICairoOscilloscope::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    if (mHistoryShort.load(std::memory_order_relaxed))
        mContext->MarkIncomplete(CAIRO_STATUS_NO_MEMORY);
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
            RenderText(cr, labels[i], 10.0, kGridLabelColor, IRECT(r.R - 30, int(lines[i]), r.R, int(lines[i] + 12.0)),
                       kTextCenter, kTextMiddle);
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
    const int n = history->length.load(std::memory_order_relaxed);
    const int start = history->write.load(std::memory_order_acquire);
    const auto pointY = [&](int i) { return r.T + h - history->Entry(n - 1 - i, start) * h; };
    if (n <= w)
    {
        // At most one point per pixel column: every point.
        for (int i = 0; i < n; ++i)
            cairo_line_to(cr, double(r.L + (int64_t(w) * i) / n), pointY(i));
    }
    else
    {
        // Oldest first: down the ring from entry n - 1, read straight from the buffer, as a
        // paint at 1-frame blocks walks a quarter of a million of them.
        const History& ring = *history;
        int at = start + n - 1;
        if (at >= ring.capacity)
            at -= ring.capacity;
        const double bottom = r.T + h;
        auto nextLevel = [&]
        {
            const double e = ring.entries[size_t(at)].load(std::memory_order_relaxed);
            at = at == 0 ? ring.capacity - 1 : at - 1;
            return e;
        };
        const auto toY = [&](double e) { return bottom - e * h; };
        if (n >= kBandPointsPerColumn * int64_t(w))
        {
            PaintBand(cr, ReduceToBand(n, w, nextLevel, toY));
            StopDrawing();
            return true;
        }
        auto nextY = [&] { return toY(nextLevel()); };
        const std::vector<Column> columns = ReduceToColumns(n, w, nextY);
        for (size_t c = 0; c < columns.size(); ++c)
        {
            // First, the two extremes in the order they came, last: the polyline of all the
            // column's points covers exactly what these do.
            const Column& col = columns[c];
            const double x = r.L + double(c);
            cairo_line_to(cr, x, col.first);
            cairo_line_to(cr, x, col.loFirst ? col.lo : col.hi);
            cairo_line_to(cr, x, col.loFirst ? col.hi : col.lo);
            cairo_line_to(cr, x, col.last);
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

template <class NextY>
std::vector<ICairoOscilloscope::Column> ICairoOscilloscope::ReduceToColumns(int n, int w, NextY& nextY)
{
    std::vector<Column> columns(static_cast<size_t>(w));
    int i = 0;
    for (int c = 0; c < w; ++c)
    {
        // Points i up to (not including) end have w i / n == c; n > w, so there is one at least.
        const int end = int(std::min<int64_t>(n, ((int64_t(c) + 1) * n + w - 1) / w));
        Column& col = columns[size_t(c)];
        double last = nextY(), lo = last, hi = last;
        const double first = last;
        int loAt = i, hiAt = i;
        for (int j = i + 1; j < end; ++j)
        {
            last = nextY();
            if (last < lo)
            {
                lo = last;
                loAt = j;
            }
            if (last > hi)
            {
                hi = last;
                hiAt = j;
            }
        }
        col = {first, last, lo, hi, loAt <= hiAt};
        i = end;
    }
    return columns;
}

template <class NextLevel, class ToY>
std::vector<ICairoOscilloscope::Column> ICairoOscilloscope::ReduceToBand(int n, int w, NextLevel& nextLevel,
                                                                         const ToY& toY)
{
    // toY falls as the level rises, exactly (a product and a difference, both monotonic), so
    // the highest level gives the lowest y.
    std::vector<Column> columns(static_cast<size_t>(w));
    int i = 0;
    for (int c = 0; c < w; ++c)
    {
        const int end = int(std::min<int64_t>(n, ((int64_t(c) + 1) * n + w - 1) / w));
        const double first = nextLevel();
        double last = first, top = first, low = first;
        for (int j = i + 1; j < end; ++j)
        {
            last = nextLevel();
            top = std::max(top, last);
            low = std::min(low, last);
        }
        columns[size_t(c)] = {toY(first), toY(last), toY(top), toY(low), true};
        i = end;
    }
    return columns;
}

void ICairoOscilloscope::PaintBand(cairo_t* cr, const std::vector<Column>& columns)
{
    // With several points in every column, the 2-pixel line through them is, column by
    // column, a run from the lowest to the highest point with round ends, joined to the next
    // column's first point: a band, one span of rows per pixel column. Its outline is traced
    // once, along the top and back along the bottom, so cairo fills one polygon of short edges
    // instead of stroking thousands of crossing ones. Where a join jumps past a gap between
    // two runs, the span closes the gap over that one pixel column.
    const IRECT& r = mArea;
    const int w = int(columns.size());
    // Pixel column p, from x = left + p to left + p + 1, lies under the runs of columns p and
    // p + 1 with their round ends, and under the join from column p's last point to the next
    // column's first (the bottom-right corner after the last column).
    const auto joinAt = [&](int p, double dx, bool upper)
    {
        // The 2-pixel line from (p, y0) to (p + 1, y1), cut across at dx: its centre plus or
        // minus the line's half width measured upright, within a pixel of the two ends.
        const double y0 = columns[size_t(p)].last;
        const double y1 = p + 1 < w ? columns[size_t(p) + 1].first : double(r.B);
        const double slope = y1 - y0, half = std::sqrt(1.0 + slope * slope), y = y0 + slope * dx;
        return upper ? std::max(y - half, std::min(y0, y1) - 1.0) : std::min(y + half, std::max(y0, y1) + 1.0);
    };
    const auto roundEnd = [](double dx) { return std::abs(dx) < 1.0 ? std::sqrt(1.0 - dx * dx) : 0.0; };
    const auto edgeAt = [&](int p, double dx, bool upper)
    {
        // dx: offset from the left side of pixel column p, 0 to 1.
        double y = upper ? 1e300 : -1e300;
        for (int c : {p, p + 1})
        {
            if (c < 0 || c >= w)
                continue;
            const double dc = dx - double(c - p);
            const Column& col = columns[size_t(c)];
            // The path enters at the bottom-left corner, straight up to the first point.
            const double hi = c == 0 ? std::max(col.hi, double(r.B)) : col.hi;
            y = upper ? std::min(y, col.lo - roundEnd(dc)) : std::max(y, hi + roundEnd(dc));
        }
        if (p >= 0)
            y = upper ? std::min(y, joinAt(p, dx, true)) : std::max(y, joinAt(p, dx, false));
        return y;
    };
    static constexpr double kSteps[3] = {0.0, 0.5, 1.0};
    cairo_new_path(cr);
    for (int p = -1; p < w; ++p)
        for (double dx : kSteps)
            cairo_line_to(cr, r.L + p + dx, edgeAt(p, dx, true));
    for (int p = w - 1; p >= -1; --p)
        for (int k = 2; k >= 0; --k)
            cairo_line_to(cr, r.L + p + kSteps[k], edgeAt(p, kSteps[k], false));
    cairo_close_path(cr);
    // The way back along the bottom edge.
    cairo_rectangle(cr, r.L, r.B - 1.0, w, 2.0);
    cairo_fill(cr);

    // The area under the line, translucent in the same colour, shows only below the band: its
    // top edge is run inside the band, a pixel and a half above its bottom where the band is
    // that deep, so the band's lower edge pixels have it fully beneath them as they would
    // under the line itself.
    cairo_move_to(cr, r.L, r.B);
    for (int p = 0; p < w; ++p)
        for (double dx : kSteps)
            cairo_line_to(cr, r.L + p + dx, std::max(edgeAt(p, dx, true), edgeAt(p, dx, false) - 1.5));
    cairo_line_to(cr, r.R, r.B);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, mColor.R / 255.0, mColor.G / 255.0, mColor.B / 255.0, 0.7);
    cairo_fill_preserve(cr);
}
