#pragma once
// A rotary knob for a parameter with a range: thin ring, a value arc growing clockwise from the
// lower left, a short pointer ahead of it, a translucent disc and the value with its unit.
// Drag up and down (ten times finer with Shift or Control), wheel, Alt-press for the reset
// value, press in the value box or double-click anywhere to type a value.
//
// Threads: as the knob base.
#include "controls/ICairoKnobBase.h"

class ICairoFlatKnob : public ICairoKnobBase
{
public:
    ICairoFlatKnob(IPlugBase* plug, int param, ycairo_context* context, IRECT rect, IColor color, int valuePlace,
                   int valueShift)
        : ICairoKnobBase(plug, param, context, rect, color, valuePlace, valueShift)
    {
    }

    bool Paint(IGraphics* pGraphics) override;
};
