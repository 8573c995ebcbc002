#pragma once
// An outlined box showing an enumerated parameter's value text; a press opens the kit's popup
// of all its value texts, the current one ticked.
//
// Threads: Paint and the mouse run on the view's thread. The text comes from the parameter's
// value at paint time, which other threads write (atomically) under the plug-in mutex.
#include <string>

#include "platform/iplug/IControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoDropdown : public IControl, private ycairo_gui, private ycairo_text
{
public:
    // Note the order: the parameter comes after the rectangle.
    ICairoDropdown(IPlugBase* plug, ycairo_context* context, IRECT rect, int param, IColor color);

    // The left or right button opens the popup; other presses do nothing.
    void HandlePress(int x, int y, const IMouseState* pMod) override;
    void HandleDoubleClick(int x, int y, const IMouseState* pMod) override;
    bool Paint(IGraphics* pGraphics) override;

    // The text of the last paint.
    const std::string& ValueText() const { return mValueText; }
    bool FontLoaded() const { return HasFont(); }
    IColor Color() const { return mColor; }

private:
    IColor mColor;
    std::string mValueText;
};
