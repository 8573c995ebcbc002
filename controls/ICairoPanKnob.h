#pragma once
// A rotary knob for a pan parameter: the flat knob's ring, pointer and disc without a value
// arc, showing L100 to L1, C, R1 to R100. Mouse handling is the flat knob's.
//
// Threads: as the knob base.
#include "controls/ICairoKnobBase.h"

class ICairoPanKnob : public ICairoKnobBase
{
public:
    ICairoPanKnob(IPlugBase* plug, int param, ycairo_context* context, IRECT rect, IColor color, int valuePlace,
                  int valueShift)
        : ICairoKnobBase(plug, param, context, rect, color, valuePlace, valueShift)
    {
    }

    bool Paint(IGraphics* pGraphics) override;
};
