#pragma once
// A panel filled with a vertical gradient between a base colour and a lighter one (each
// component times 1.5), with an optional border in the base colour.
#include "platform/iplug/IControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoGradientBkg : public IControl, private ycairo_gui
{
public:
    ICairoGradientBkg(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor baseColor, bool invert, bool border);

    bool Paint(IGraphics* pGraphics) override;

    IColor BottomColor() const { return mBottomColor; }
    IColor TopColor() const { return mTopColor; }
    bool DrawsBorder() const { return mDrawBorder; }
    bool Inverted() const { return mInvert; }

private:
    IColor mBottomColor;
    IColor mTopColor;
    bool mDrawBorder;
    bool mInvert;
};
