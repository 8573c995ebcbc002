#pragma once

#include "platform/dsp/Layout.h"

// The first two design steps: an analog low-pass prototype with its edge at 1 rad/s, then the
// bilinear map to a digital low-pass or high-pass. Each returns false, leaving its output as it
// was, when the request cannot give a usable filter (bad order, non-finite numbers).
namespace Dsp
{

// Normalised cutoffs are kept inside (0, 0.5): at 0.5 the pre-warp tan(pi f) has no finite value
// and above it the map would put poles outside the unit circle.
constexpr double kMinNormalCutoff = 1e-9;
constexpr double kMaxNormalCutoff = 0.5 - 1e-6;

namespace Butter
{
// Order `order` Butterworth low-pass, -3 dB at 1 rad/s, all zeros at infinity.
bool BuildPrototype(Layout& analog, int order);
} // namespace Butter

namespace ChebyII
{
// Order `order` Chebyshev type II low-pass whose stop band starts at 1 rad/s and lies
// `stopBandDb` below the pass band.
bool BuildPrototype(Layout& analog, int order, double stopBandDb);
} // namespace ChebyII

// Bilinear transform pre-warped so that the prototype's 1 rad/s lands on `normalCutoff`
// (a fraction of the sample rate). Low-pass zeros at infinity go to z = -1, high-pass ones to
// z = +1; the layout is marked for unity gain at 0 Hz or at half the rate respectively.
bool MapToLowPass(const Layout& analog, double normalCutoff, Layout& digital);
bool MapToHighPass(const Layout& analog, double normalCutoff, Layout& digital);

// Family and kind chosen at run time; the fixed filter types below pick theirs at compile time.
bool BuildPrototype(Family family, const DesignRecord& record, Layout& analog);
bool MapToDigital(Kind kind, const Layout& analog, const DesignRecord& record, Layout& digital);

} // namespace Dsp
