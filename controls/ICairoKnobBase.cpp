/*
 * Sets up the state both knobs share and decides what a press does. The constructor loads the knob
 * font and takes the value box, area and vertical shift from PlaceKnobValue. A press is passed to
 * ClassifyKnobPress, which sorts it into opening the value entry, applying the reset value, or
 * resending the held value.
 */
#include "controls/ICairoKnobBase.h"

ICairoKnobBase::ICairoKnobBase(IPlugBase* plug, int param, ycairo_context* context, IRECT rect, IColor color,
                               int valuePlace, int valueShift)
    : IKnobControl(plug, rect, param, IChannelBlend(IChannelBlend::kBlendNone, 1.0), kVertical, 4.0),
      ycairo_gui(context, this), ycairo_text(context), mColor(color)
{
    // Without this the kit refuses the value entry.
    mNoPrompt = false;
    LoadFont(kFontIdKnob, kFontResourceType, "resources/Exo2-Regular.otf");
    const KnobPlacement place = PlaceKnobValue(rect, mTextStyle.mSize, valuePlace, valueShift);
    mValueBox = place.valueBox;
    // Both the drawing area and the hit area take the widened rectangle, so presses on a value box
    // outside the knob still reach HandlePress.
    mArea = mHitArea = place.area;
    mKnobShiftY = place.shiftY;
}

void ICairoKnobBase::HandlePress(int x, int y, const IMouseState* pMod)
{
    switch (ClassifyKnobPress(mValueBox, x, y, pMod))
    {
    case KnobPress::kOpenEntry: PromptForValueAt(mValueBox); break;
    case KnobPress::kReset:
    {
        const double reset = mResetValue.load(std::memory_order_relaxed);
        // A negative reset value is skipped, so the Alt-press then neither changes the value nor
        // marks the control.
        if (reset >= 0.0)
        {
            mNormValue.store(reset, std::memory_order_relaxed);
            MarkChanged(true);
        }
        break;
    }
    case KnobPress::kResend: HandleDrag(x, y, 0, 0, pMod); break;
    }
}

void ICairoKnobBase::HandleDoubleClick(int, int, const IMouseState*)
{
    PromptForValueAt(mValueBox);
}
