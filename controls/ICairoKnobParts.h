#pragma once
// What the flat knob and the pan knob share: where the value box goes, what a press means, and
// the ring and disc both draw. Both knobs stand on ICairoKnobBase and draw themselves.
#include <cairo.h>

#include <string>

#include "platform/iplug/IGraphicsTypes.h"

// Where a knob shows its value (the constructor's valuePlace).
enum EValuePlace
{
    kValueBelow = 0,
    kValueAbove = 1,
    kValueInside = 2,
    kValueLeft = 3,
    kValueRight = 4,
    kValueRightLow = 5,
};

struct KnobPlacement
{
    IRECT valueBox;      // all zero for a placement outside the six
    IRECT area;          // the knob's drawing and hit rectangle after the box is placed
    double shiftY = 0.0; // added to the knob's vertical centre
};

// The value box for a knob on rect with text size t and value shift s. Integer arithmetic,
// divisions truncating toward zero, as the layout's pixel positions depend on it.
KnobPlacement PlaceKnobValue(IRECT rect, int textSize, int place, int shift);

enum class KnobPress
{
    kOpenEntry, // inside the value box, whatever the keys
    kReset,     // Alt outside the box
    kResend,    // anything else: a drag without movement
};
KnobPress ClassifyKnobPress(IRECT valueBox, int x, int y, const IMouseState* pMod);

// Ring, pointer radius and centre of a knob drawn in area, all from its width.
struct KnobGeometry
{
    KnobGeometry(IRECT area, double shiftY);
    double W, H;
    double lw; // W / 10 truncated, used as a double
    double cx, cy;
};

// Sets the knob's colour at alpha 1 - dim and strokes the thin outer ring.
void DrawKnobRing(cairo_t* cr, const KnobGeometry& g, IColor color, double dim);
// The translucent inner disc at alpha 0.5 - dim.
void DrawKnobDisc(cairo_t* cr, const KnobGeometry& g, IColor color, double dim);

// "C" at exactly 0.5, else "L" or "R" with the amount 1 to 100; empty for a value that is not
// a number (the kit never hands one on).
std::string PanText(double v);
