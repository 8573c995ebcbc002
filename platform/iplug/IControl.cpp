#include "platform/iplug/IControl.h"

#include <cmath>

#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPlugBase.h"

namespace
{
constexpr double kGrayedOpacity = 0.25;
}

IControl::IControl(IPlugBase* plug, IRECT rect, int paramIdx, IChannelBlend blend)
    : mPlugin(plug), mArea(rect), mHitArea(rect), mResizeArea(rect), mBoundParam(paramIdx), mBlend(blend),
      mBlendWeight(blend.mWeight)
{
}

IGraphics* IControl::Graphics() const
{
    if (mGraphics)
        return mGraphics;
    return mPlugin ? mPlugin->GetGUI() : nullptr;
}

void IControl::HandlePress(int x, int y, const IMouseState* pMod)
{
    (void)x;
    (void)y;
    if (pMod && pMod->R)
        PromptForValue();
}

void IControl::HandleRelease(int, int, const IMouseState*) {}

void IControl::HandleDrag(int, int, int, int, const IMouseState*) {}

void IControl::HandleDoubleClick(int x, int y, const IMouseState* pMod)
{
    (void)x;
    (void)y;
    (void)pMod;
    double reset = mResetValue.load(std::memory_order_relaxed);
    if (reset >= 0.0)
    {
        mNormValue.store(reset, std::memory_order_relaxed);
        MarkChanged(true);
    }
}

void IControl::HandleWheel(int, int, const IMouseState*, int) {}

bool IControl::HandleKey(int, int, int)
{
    return false;
}

void IControl::HandleHover(int, int, const IMouseState*) {}

void IControl::HandleLeave() {}

void IControl::ApplyScale(double) {}

void IControl::TakePlugValue(double value)
{
    // A non-finite value would never compare equal and would push itself back here forever.
    if (!std::isfinite(value))
        return;
    if (mResetValue.load(std::memory_order_relaxed) < 0.0)
    {
        mNormValue.store(value, std::memory_order_relaxed);
        mResetValue.store(value, std::memory_order_relaxed);
        return;
    }
    if (value != mNormValue.load(std::memory_order_relaxed))
    {
        mNormValue.store(value, std::memory_order_relaxed);
        MarkChanged(false);
        mRepaintPending.store(true, std::memory_order_relaxed);
    }
}

void IControl::TakeUserValue(double value)
{
    if (!std::isfinite(value))
        return;
    if (value != mNormValue.load(std::memory_order_relaxed))
    {
        mNormValue.store(value, std::memory_order_relaxed);
        MarkChanged(true);
        mRepaintPending.store(true, std::memory_order_relaxed);
    }
}

void IControl::TakeEnteredText(const char*) {}

void IControl::SetHidden(bool hide)
{
    mHidden.store(hide, std::memory_order_relaxed);
    mBlendWeight.store(hide ? 0.0 : 1.0, std::memory_order_relaxed);
    mRepaintPending.store(true, std::memory_order_relaxed);
    MarkChanged(false);
}

void IControl::SetGrayed(bool gray)
{
    mDimmed.store(gray, std::memory_order_relaxed);
    mBlendWeight.store(gray ? kGrayedOpacity : 1.0, std::memory_order_relaxed);
    MarkChanged(false);
}

bool IControl::ContainsPoint(int x, int y)
{
    if (mHitArea.AllZero())
        return false;
    return mHitArea.Contains(x, y);
}

void IControl::MarkChanged(bool push)
{
    double value = mNormValue.load(std::memory_order_relaxed);
    // NaN fails both comparisons; it lands on the low limit.
    if (std::isnan(value) || value < mLowLimit)
        value = mLowLimit;
    else if (value > mHighLimit)
        value = mHighLimit;
    mNormValue.store(value, std::memory_order_relaxed);

    // Pending before needs: FinishPaint on the view's thread clears needs before it takes
    // pending, so a change made meanwhile on another thread is never lost.
    mRepaintPending.store(true);
    mNeedsPaint.store(true);

    if (!push || mBoundParam < 0)
        return;
    if (mPlugin)
        mPlugin->SetParameterFromGUI(mBoundParam, value);
    // Only an edit hands its value on, and the value the parameter was given: a control that is
    // merely flagged (every change flags them all) may hold a value its parameter no longer has,
    // and would put it over the edit in the other controls of the parameter.
    if (IGraphics* graphics = Graphics())
        graphics->PushValueToControls(mBoundParam, true, value);
}

bool IControl::FinishPaint()
{
    mNeedsPaint.store(false);
    const bool pending = mRepaintPending.exchange(false);
    if (pending)
        mNeedsPaint.store(true);
    return pending;
}

bool IControl::NeedsPaint()
{
    return mNeedsPaint.load(std::memory_order_relaxed);
}

void IControl::IdleTick() {}

void IControl::TakePlugAuxValue(int, double) {}

void IControl::MoveTo(int x, int y)
{
    int w = mArea.W();
    int h = mArea.H();
    mArea = IRECT(x, y, x + w, y + h);
    mHitArea = mArea;
}

void IControl::PromptForValue()
{
    PromptForValueAt(mArea);
}

void IControl::PromptForValueAt(IRECT rect)
{
    if (mBoundParam < 0 || mNoPrompt || !mPlugin)
        return;
    IGraphics* graphics = Graphics();
    IParam* param = mPlugin->GetParam(mBoundParam);
    if (!graphics || !param)
        return;
    graphics->PromptParamInput(this, param, rect);
    mRepaintPending.store(true, std::memory_order_relaxed);
}
