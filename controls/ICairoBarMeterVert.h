#pragma once
// A vertical red/yellow/green bar covered from the top by a dark mask that follows a held peak
// on a 36 dB scale; the peak falls back by a fixed step at every paint.
//
// Threads: TakePlugValue runs on the audio thread and raises the peak; Paint runs on the
// view's thread and lowers it. The peak is one atomic, changed by compare-and-swap on both
// sides.
#include <atomic>

#include "platform/iplug/IControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoBarMeterVert : public IControl, private ycairo_gui
{
public:
    static constexpr double kPeakFallPerPaint = 0.05;

    ICairoBarMeterVert(IPlugBase* plug, ycairo_context* context, IRECT rect);

    // Holds the larger of the peak and |level|; non-finite levels are ignored.
    void TakePlugValue(double level) override;
    bool Paint(IGraphics* pGraphics) override;

    double Peak() const { return mPeak.load(std::memory_order_relaxed); }
    // Height in pixels of the mask for a peak over a bar h pixels high.
    static int MaskHeight(double peak, int h);

private:
    std::atomic<double> mPeak{0.0};
};
