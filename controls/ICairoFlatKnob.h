#pragma once
// A rotary knob for a parameter with a range: thin ring, a value arc growing clockwise from the
// lower left, a short pointer ahead of it, a translucent disc and the value with its unit.
// Drag up and down (ten times finer with Shift or Control), wheel, Alt-press for the reset
// value, press in the value box or double-click anywhere to type a value.
//
// Threads: Paint and the mouse run on the view's thread; the value, the redraw flags and the
// greyed state also arrive from other threads through the kit's atomic fields.
#include <string>

#include "controls/ICairoKnobParts.h"
#include "platform/iplug/IKnobControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoFlatKnob : public IKnobControl, private ycairo_gui, private ycairo_text
{
public:
    ICairoFlatKnob(IPlugBase* plug, int param, ycairo_context* context, IRECT rect, IColor color, int valuePlace,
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
