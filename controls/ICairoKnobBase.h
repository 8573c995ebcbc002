#pragma once
// The base of the flat knob and the pan knob: the value box placed from the constructor's
// arguments, what a press and a double click do, and what both show. Each knob draws itself.
//
// Threads: Paint and the mouse run on the view's thread; the value, the redraw flags and the
// greyed state also arrive from other threads through the kit's atomic fields.
#include <string>

#include "controls/ICairoKnobParts.h"
#include "platform/iplug/IKnobControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoKnobBase : public IKnobControl, protected ycairo_gui, protected ycairo_text
{
public:
    // Press in the value box to type a value, Alt-press for the reset value; any other press
    // sends the value the knob already holds.
    void HandlePress(int x, int y, const IMouseState* pMod) override;
    // Anywhere on the knob: type a value.
    void HandleDoubleClick(int x, int y, const IMouseState* pMod) override;

    const IRECT& ValueBox() const { return mValueBox; }
    double KnobShiftY() const { return mKnobShiftY; }
    // The text of the last paint.
    const std::string& ValueText() const { return mValueText; }
    bool FontLoaded() const { return HasFont(); }
    // Its alpha is the last paint's.
    IColor Color() const { return mColor; }

protected:
    ICairoKnobBase(IPlugBase* plug, int param, ycairo_context* context, IRECT rect, IColor color, int valuePlace,
                   int valueShift);

    IColor mColor;
    IRECT mValueBox;
    std::string mValueText;
    double mKnobShiftY = 0.0;
};
