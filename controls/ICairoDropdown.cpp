/*
 * Draws an outlined box with the bound parameter's formatted value, and asks for a new value on a
 * left or right press or on any double-click. Paint reads the text from the plug-in each time and
 * keeps it for ValueText.
 */
#include "controls/ICairoDropdown.h"

#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugBase.h"

ICairoDropdown::ICairoDropdown(IPlugBase* plug, ycairo_context* context, IRECT rect, int param, IColor color)
    : IControl(plug, rect, param, IChannelBlend(IChannelBlend::kBlendNone, 1.0)), ycairo_gui(context, this),
      ycairo_text(context), mColor(color)
{
    mNoPrompt = false;
    LoadFont(kFontIdKnob, kFontResourceType, "resources/Exo2-Regular.otf");
}

void ICairoDropdown::HandlePress(int, int, const IMouseState* pMod)
{
    // A null mouse state opens nothing; a double-click opens the prompt whatever the buttons.
    if (pMod && (pMod->L || pMod->R))
        PromptForValue();
}

void ICairoDropdown::HandleDoubleClick(int, int, const IMouseState*)
{
    PromptForValue();
}

bool ICairoDropdown::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    const int w = mArea.R - mArea.L;
    const int h = mArea.B - mArea.T;
    // Lower than 12 pixels: no outline. Centred on the clip edge, only its inner half shows.
    cairo_set_line_width(cr, int(h / 12.0));
    cairo_set_source_rgb(cr, mColor.R / 255.0, mColor.G / 255.0, mColor.B / 255.0);
    cairo_rectangle(cr, mArea.L, mArea.T, w, h);
    cairo_stroke(cr);

    // The parameter's own value, not mNormValue: a change made elsewhere shows at once.
    char text[32] = "";
    // With no plug-in or no such parameter the text stays empty and an empty string is drawn.
    const IParam* param = mPlugin ? mPlugin->GetParam(mBoundParam) : nullptr;
    if (param)
        param->FormatValueWithUnit(text, sizeof text);
    mValueText = text;
    RenderText(cr, mValueText.c_str(), h * 0.5, mColor, mArea, kTextCenter, kTextMiddle);

    StopDrawing();
    return true;
}
