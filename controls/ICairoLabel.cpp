/*
 * Draws one caption centred both ways in the control's rectangle, sized as the rectangle's height
 * times the size factor. The control is bound to no parameter (index -1).
 */
#include "controls/ICairoLabel.h"

ICairoLabel::ICairoLabel(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor color, const char* text,
                         int fontId, const char* fontPath, double sizeFactor)
    : IControl(plug, rect, -1, IChannelBlend(IChannelBlend::kBlendNone, 1.0)), ycairo_gui(context, this),
      ycairo_text(context), mColor(color), mSizeFactor(0.0)
{
    LoadFont(fontId, kFontResourceType, fontPath);
    if (text)
        mCaption = text;
    mSizeFactor = sizeFactor;
}

bool ICairoLabel::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    int h = mArea.B - mArea.T;
    // Height 30 with factor 0.5 gives text size 15.
    RenderText(cr, mCaption.c_str(), h * mSizeFactor, mColor, mArea, kTextCenter, kTextMiddle);
    StopDrawing();
    return true;
}
