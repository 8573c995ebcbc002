#pragma once
// The kit's knob base: dragging and the wheel turn into a normalised value.
#include "platform/iplug/IControl.h"

class IKnobControl : public IControl
{
public:
    enum EDirection
    {
        kVertical = 0,
        kHorizontal = 1
    };
    static constexpr double kDefaultDragDivisor = 4.0;

    IKnobControl(IPlugBase* plug, IRECT rect, int paramIdx = -1, IChannelBlend blend = IChannelBlend(),
                 int direction = kVertical, double dragDivisor = kDefaultDragDivisor)
        : IControl(plug, rect, paramIdx, blend), mDragAxis(direction), mDragDivisor(dragDivisor)
    {
    }

    // One hit-area height (vertical) or width covers 1 / divisor of the range; ten times finer
    // with Control or Shift. Upwards raises the value.
    void HandleDrag(int x, int y, int dX, int dY, const IMouseState* pMod) override
    {
        (void)x;
        (void)y;
        double gearing = mDragDivisor;
        if (pMod && (pMod->C || pMod->S))
            gearing *= 10.0;
        double value = mNormValue.load(std::memory_order_relaxed);
        int span = mDragAxis == kVertical ? mHitArea.T - mHitArea.B : mHitArea.R - mHitArea.L;
        // A knob without a hit area cannot be dragged; it still reports its value.
        if (span != 0)
        {
            if (mDragAxis == kVertical)
                value += double(dY) / double(span) / gearing;
            else
                value += double(dX) / double(span) / gearing;
        }
        mNormValue.store(value, std::memory_order_relaxed);
        MarkChanged(true);
    }

    // 0.01 per wheel step, 0.001 with Control or Shift.
    void HandleWheel(int x, int y, const IMouseState* pMod, int delta) override
    {
        (void)x;
        (void)y;
        double step = 0.01;
        if (pMod && pMod->C)
            step = 0.001;
        else if (pMod && pMod->S)
            step = 0.001;
        mNormValue.store(mNormValue.load(std::memory_order_relaxed) + double(delta) * step, std::memory_order_relaxed);
        MarkChanged(true);
    }

protected:
    int mDragAxis;
    double mDragDivisor;
};
