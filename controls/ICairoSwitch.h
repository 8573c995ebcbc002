#pragma once
// An on/off switch: a ring, filled with a disc while the value is above 0. Any press toggles.
//
// Threads: Paint and the mouse run on the view's thread; the value and redraw flags also
// arrive from other threads through the kit's atomic fields.
#include "platform/iplug/IControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoSwitch : public IControl, private ycairo_gui
{
public:
    // Note the order: the parameter comes before the context.
    ICairoSwitch(IPlugBase* plug, int param, ycairo_context* context, IRECT rect, IColor color);

    // Whatever the buttons and keys: 0 becomes 1, anything above 0.001 becomes 0.
    void HandlePress(int x, int y, const IMouseState* pMod) override;
    bool Paint(IGraphics* pGraphics) override;

    IColor Color() const { return mColor; }

private:
    IColor mColor;
};
