#pragma once
// A rotary knob for a pan parameter: the flat knob's ring, pointer and disc without a value
// arc, showing L100 to L1, C, R1 to R100. Mouse handling is the flat knob's.
//
// Threads: as the flat knob.
#include <string>

#include "controls/ICairoKnobParts.h"
#include "platform/iplug/IKnobControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoPanKnob : public IKnobControl, private ycairo_gui, private ycairo_text
{
public:
    ICairoPanKnob(IPlugBase* plug, int param, ycairo_context* context, IRECT rect, IColor color, int valuePlace,
                  int valueShift);

    void HandlePress(int x, int y, const IMouseState* pMod) override;
    void HandleDoubleClick(int x, int y, const IMouseState* pMod) override;
    bool Paint(IGraphics* pGraphics) override;

    const IRECT& ValueBox() const { return mValueBox; }
    double KnobShiftY() const { return mKnobShiftY; }
    // The text of the last paint.
    const std::string& ValueText() const { return mValueText; }
    bool FontLoaded() const { return HasFont(); }
    // Its alpha is the last paint's.
    IColor Color() const { return mColor; }

private:
    IColor mColor;
    IRECT mValueBox;
    std::string mValueText;
    double mKnobShiftY = 0.0;
};
