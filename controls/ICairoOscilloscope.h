#pragma once
// The level scope: the last few seconds of block levels as a filled curve, linear in dB from
// a floor (bottom) to 0 dB (top), with an optional -6/-12/-18 dB grid.
//
// Threads: ResetHistory, SetHistoryLength and TakePlugValue run on the plug-in side, under the
// plug-in mutex (the audio thread for pushes); Paint runs on the view's thread without a lock.
// The history is a ring whose write position and shown length are atomics, handed to the
// paint as a shared pointer under a small lock held only to copy or swap that pointer: a
// buffer replaced by a reset is freed only when the last paint reading it lets go, and a push
// never takes the lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/iplug/IControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoOscilloscope : public IControl, private ycairo_gui, private ycairo_text
{
public:
    // Seconds of levels a reset makes room for.
    static constexpr int kHistorySeconds = 5;

    ICairoOscilloscope(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor color, double floorDb,
                       bool showGrid);

    // Sets the sample rate and gives the scope kHistorySeconds x rate zeros, all of them shown:
    // at the same rate the history is cleared in place, at a new rate it is replaced. A new rate
    // allocates, so never call this from a block, only from the reset. A rate of 0 or below,
    // one too large to hold, or a failed allocation keeps the old history; after a failed
    // allocation, which leaves the scope showing a span other than its own, every frame it
    // paints counts as not whole until a reset succeeds.
    void ResetHistory(int sampleRate);
    // Number of entries shown, clamped into 0 .. the history's size. Called every block.
    void SetHistoryLength(int length);
    int HistoryLength() const;
    int HistoryCapacity() const;
    int SampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
    IColor Color() const { return mColor; }
    double FloorDb() const { return mFloorDb; }
    bool ShowsGrid() const { return mShowGrid; }
    // Entry k of the history, 0 the newest; 0 outside it.
    double HistoryEntry(int k) const;

    // A block's linear level becomes the newest entry: 0 at the floor, 1 at 0 dB, above 1 for
    // louder levels. Non-finite levels are ignored. Constant time, no allocation, no lock.
    void TakePlugValue(double level) override;
    bool Paint(IGraphics* pGraphics) override;

    // Level to entry, as TakePlugValue stores it.
    static double LevelToEntry(double level, double floorDb);

private:
    struct History
    {
        explicit History(int size);
        double Entry(int k, int write) const;

        int capacity;
        std::unique_ptr<std::atomic<double>[]> entries;
        std::atomic<int> length;
        std::atomic<int> write{0}; // physical index of entry 0
    };

    IColor mColor;
    // Written only by the plug-in side; the paint takes its own reference through Shown().
    std::shared_ptr<History> mWriter;
    std::shared_ptr<History> mShown;
    mutable std::mutex mShownLock;
    std::shared_ptr<History> Shown() const;
    // A history with more points than pixel columns, column by column: y of the first and
    // last point, the lowest and highest y, and whether the lowest y came first.
    struct Column
    {
        double first, last, lo, hi;
        bool loFirst;
    };
    // From this many points per column on, the curve is drawn as a band (PaintBand).
    static constexpr int kBandPointsPerColumn = 4;
    // nextY() hands the points' y in order, oldest first, each once.
    template <class NextY>
    static std::vector<Column> ReduceToColumns(int n, int w, NextY& nextY);
    // The same for a band, which needs no order within a column: nextLevel() hands the raw
    // entries, and only each column's first, last and extremes become y through toY.
    template <class NextLevel, class ToY>
    static std::vector<Column> ReduceToBand(int n, int w, NextLevel& nextLevel, const ToY& toY);
    void PaintBand(cairo_t* cr, const std::vector<Column>& columns);
    std::atomic<int> mSampleRate{0};
    std::atomic<bool> mHistoryShort{false}; // the last reset found no memory for its history
    double mFloorDb;
    bool mShowGrid;
};
