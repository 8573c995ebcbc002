#pragma once
// A small picture of one LFO's waveform (sine, triangle, square or saw) as a 2-pixel line
// kept 2 pixels inside the rectangle.
//
// Threads: the waveform is written by the parameter-change handler on any thread and read by
// the paint on the view's thread: an atomic.
#include <atomic>

#include "platform/iplug/IControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoOscDisplay : public IControl, private ycairo_gui
{
public:
    enum EWaveform
    {
        kSine = 0,
        kTriangle = 1,
        kSquare = 2,
        kSaw = 3
    };

    ICairoOscDisplay(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor color);

    // Any value outside the four shapes draws nothing.
    void SetWaveform(int waveform) { mWaveform.store(waveform, std::memory_order_relaxed); }
    int Waveform() const { return mWaveform.load(std::memory_order_relaxed); }
    IColor Color() const { return mColor; }

    bool Paint(IGraphics* pGraphics) override;

private:
    IColor mColor;
    std::atomic<int> mWaveform{kSine};
};
