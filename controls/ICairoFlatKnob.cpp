#include "controls/ICairoFlatKnob.h"

#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugBase.h"

ICairoFlatKnob::ICairoFlatKnob(IPlugBase* plug, int param, ycairo_context* context, IRECT rect, IColor color,
                               int valuePlace, int valueShift)
    : IKnobControl(plug, rect, param, IChannelBlend(IChannelBlend::kBlendNone, 1.0), kVertical, 4.0),
      ycairo_gui(context, this), ycairo_text(context), mColor(color)
{
    // Without this the kit refuses the value entry.
    mNoPrompt = false;
    LoadFont(kFontIdKnob, kFontResourceType, "resources/Exo2-Regular.otf");
    mKnobShiftY = 0.0;
    const KnobPlacement place = PlaceKnobValue(rect, mTextStyle.mSize, valuePlace, valueShift);
    mValueBox = place.valueBox;
    mArea = mHitArea = place.area;
    mKnobShiftY = place.shiftY;
}

void ICairoFlatKnob::HandlePress(int x, int y, const IMouseState* pMod)
{
    switch (ClassifyKnobPress(mValueBox, x, y, pMod))
    {
    case KnobPress::kOpenEntry: PromptForValueAt(mValueBox); break;
    case KnobPress::kReset:
    {
        const double reset = mResetValue.load(std::memory_order_relaxed);
        if (reset >= 0.0)
        {
            mNormValue.store(reset, std::memory_order_relaxed);
            MarkChanged(true);
        }
        break;
    }
    // A plain click sends the value the knob already holds.
    case KnobPress::kResend: HandleDrag(x, y, 0, 0, pMod); break;
    }
}

void ICairoFlatKnob::HandleDoubleClick(int, int, const IMouseState*)
{
    PromptForValueAt(mValueBox);
}

bool ICairoFlatKnob::Paint(IGraphics*)
{
    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    const KnobGeometry g(mArea, mKnobShiftY);
    const double v = mNormValue.load(std::memory_order_relaxed);
    const double a = v * -4.71238 + -2.35619;
    const bool dimmed = mDimmed.load(std::memory_order_relaxed);
    const double dim = dimmed ? 0.4 : 0.0;
    mColor.A = dimmed ? 128 : 255;

    DrawKnobRing(cr, g, mColor, dim);
    cairo_set_line_width(cr, g.lw);
    const double r = (g.W * 0.5 - g.lw) - 0.1 * g.lw;
    // Value arc: from 2.10619 to 2.10619 + 4.71238 v, nothing at v = 0.
    cairo_arc(cr, g.cx, g.cy, r, 2.10619, -0.25 - a);
    cairo_stroke(cr);
    // Pointer: 0.4 radians centred on 2.35619 + 4.71238 v.
    cairo_arc(cr, g.cx, g.cy, r, -(0.2 + a), -(a + -0.2));
    cairo_stroke(cr);
    DrawKnobDisc(cr, g, mColor, dim);

    char text[64] = "";
    const IParam* param = mPlugin ? mPlugin->GetParam(mBoundParam) : nullptr;
    if (param)
        param->FormatValueWithUnit(text, sizeof text);
    mValueText = text;
    RenderText(cr, mValueText.c_str(), g.W / 6.0, mColor, mValueBox, kTextCenter, kTextMiddle);

    StopDrawing();
    return true;
}
