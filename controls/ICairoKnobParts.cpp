/*
 * Holds the layout and drawing helpers the knobs share. PlaceKnobValue widens a knob's rectangle
 * to make room for a value box, and ClassifyKnobPress maps a press to one of three actions.
 * KnobGeometry derives the line width and centre from the area for the ring and disc painters, and
 * PanText formats the pan value.
 */
#include "controls/ICairoKnobParts.h"

#include <cmath>
#include <cstdio>
#include <numbers>

KnobPlacement PlaceKnobValue(IRECT rect, int textSize, int place, int shift)
{
    const int L = rect.L, T = rect.T, R = rect.R, B = rect.B;
    const int W = R - L, H = B - T;
    const int t = textSize, s = shift;
    // Y centres a box t + 4 tall on the knob, moved by the shift: T 0, H 40, t 12, s 0 gives 0 + 0
    // - 8 + 20 = 12, a box from row 12 to 28.
    const int Y = T + s - (t + 4) / 2 + H / 2;

    KnobPlacement p;
    p.area = rect;
    switch (place)
    {
    case kValueBelow:
        // With B 40, s 0 and t 12, the box spans rows 44 to 60 and the area's bottom becomes 60.
        p.valueBox = IRECT(L, B + s + 4, R, B + s + t + 8);
        p.area.B = B + s + t + 8;
        p.shiftY = s - t + 2;
        break;
    case kValueAbove:
        p.valueBox = IRECT(L, T - t - 8, R, T);
        p.area.T = T - t - 8;
        p.shiftY = t + 12;
        break;
    case kValueInside: p.valueBox = IRECT(int(L + 0.25 * W), Y, int(L + 0.75 * W), Y + t + 4); break;
    case kValueLeft:
        // This box is as wide as the knob: L 100 and R 140 put it from 60 to 100.
        p.valueBox = IRECT(2 * L - R, Y, L, Y + t + 4);
        p.area.L = 2 * L - R;
        break;
    case kValueRight:
        // Counted from the knob's left edge: a box only for knobs narrower than 6t.
        p.valueBox = IRECT(R + 2, Y, L + 6 * t + 2, Y + t + 4);
        p.area.R = L + 6 * t + 2;
        break;
    case kValueRightLow:
        p.valueBox = IRECT(R - 4, B - t - 4, L + 6 * t - 4, B);
        p.area.R = L + 6 * t - 4;
        break;
    default: break;
    }
    return p;
}

KnobPress ClassifyKnobPress(IRECT valueBox, int x, int y, const IMouseState* pMod)
{
    // An all-zero box, as an unknown placement leaves it, never opens the entry, even for a press
    // at 0,0.
    if (!valueBox.AllZero() && valueBox.Contains(x, y))
        return KnobPress::kOpenEntry;
    if (pMod && pMod->A)
        return KnobPress::kReset;
    return KnobPress::kResend;
}

// W 45 gives lw = 4 (4.5 truncated) and cx = L + 22.5.
KnobGeometry::KnobGeometry(IRECT area, double shiftY)
    : W(area.R - area.L), H(area.B - area.T), lw(double(int(W / 10.0))), cx(area.L + W * 0.5),
      cy(area.T + H * 0.5 + shiftY)
{
}

void DrawKnobRing(cairo_t* cr, const KnobGeometry& g, IColor color, double dim)
{
    cairo_set_source_rgba(cr, color.R / 255.0, color.G / 255.0, color.B / 255.0, 1.0 - dim);
    cairo_set_line_width(cr, g.lw / 6.0);
    cairo_arc(cr, g.cx, g.cy, g.W * 0.5 - g.lw / 6.0, 0.0, 2.0 * std::numbers::pi);
    cairo_stroke(cr);
}

void DrawKnobDisc(cairo_t* cr, const KnobGeometry& g, IColor color, double dim)
{
    cairo_set_source_rgba(cr, color.R / 255.0, color.G / 255.0, color.B / 255.0, 0.5 - dim);
    // The radius is W/2 - 1.9 lw: W 40 and lw 4 give 16 - 3.6 = 12.4.
    cairo_arc(cr, g.cx, g.cy, (g.W * 0.5 - g.lw) + g.lw * -0.9, 0.0, 2.0 * std::numbers::pi);
    cairo_fill(cr);
}

std::string PanText(double v)
{
    if (v == 0.5)
        return "C";
    if (!(v < 0.5) && !(v > 0.5))
        return "";
    // Bounded before the conversion: a first pushed value is taken unclamped.
    const double amount = std::fmin(std::fabs(v * 198.0 + -99.0), 1e9);
    char text[16];
    // The amount 0 to 99 becomes 1 to 100: v 0 gives 99, so L100; v 0.75 gives 49.5, truncated to
    // 49, so R50.
    std::snprintf(text, sizeof text, "%s%d", v < 0.5 ? "L" : "R", int(amount) + 1);
    return text;
}
