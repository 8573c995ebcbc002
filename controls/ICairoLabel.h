#pragma once
// A fixed text centred in its rectangle, sized as a fraction of the rectangle's height.
#include <string>

#include "platform/iplug/IControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoLabel : public IControl, private ycairo_gui, private ycairo_text
{
public:
    // A null text leaves the caption empty.
    ICairoLabel(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor color, const char* text, int fontId,
                const char* fontPath, double sizeFactor);

    bool Paint(IGraphics* pGraphics) override;

    const std::string& Caption() const { return mCaption; }
    bool FontLoaded() const { return HasFont(); }
    IColor Color() const { return mColor; }
    double SizeFactor() const { return mSizeFactor; }

private:
    std::string mCaption;
    IColor mColor;
    double mSizeFactor;
};
