/*
 * Builds analog low-pass prototypes as pole-zero layouts and maps them to the z plane with a
 * pre-warped bilinear transform. A conjugate pair is stored by its upper-half-plane member only,
 * and a zero at infinity is stored as a flag until the map gives it a point. Callers run
 * BuildPrototype before MapToDigital, and the result then goes to BuildStages. Map fills a local
 * layout and copies it out only when every root is finite, so a failed map leaves `digital` as it
 * was.
 */
#include "platform/dsp/Design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Dsp
{

namespace
{

bool IsFinite(Complex c)
{
    return std::isfinite(c.real()) && std::isfinite(c.imag());
}

// Clamps a normalised cutoff into the range the pre-warp can handle; NaN gives NaN.
double UsableCutoff(double normalCutoff)
{
    // A NaN is passed on so that Map rejects it, rather than clamping it to a valid cutoff.
    if (std::isnan(normalCutoff))
        return normalCutoff;
    return std::clamp(normalCutoff, kMinNormalCutoff, kMaxNormalCutoff);
}

// s -> z = (1 + s) / (1 - s), with s the prototype root scaled to the pre-warped cutoff.
Complex Bilinear(Complex s)
{
    return (1.0 + s) / (1.0 - s);
}

template <typename MapRoot>
bool Map(const Layout& analog, double normalCutoff, Layout& digital, double zeroAtInfinity, double normalW,
         MapRoot mapRoot)
{
    const double f = UsableCutoff(normalCutoff);
    if (!std::isfinite(f) || analog.count < 0 || analog.count > kMaxPairs)
        return false;
    // Pre-warp: at f = 0.25, w = tan(pi/4) = 1, so a prototype pole at s = -1 maps to z = 0.
    const double w = std::tan(std::numbers::pi * f);
    if (!std::isfinite(w) || w <= 0.0)
        return false;

    Layout out;
    out.count = analog.count;
    out.normalW = normalW;
    out.normalGain = analog.normalGain;
    for (int i = 0; i < analog.count; ++i)
    {
        const PoleZeroPair& a = analog.pairs[i];
        PoleZeroPair& d = out.pairs[i];
        d.real = a.real;
        // Every digital zero is a number. A flagged analog zero goes to zeroAtInfinity, which is
        // -1 for a low-pass and +1 for a high-pass.
        d.zeroAtInfinity = false;
        d.pole = mapRoot(a.pole, w);
        d.zero = a.zeroAtInfinity ? Complex(zeroAtInfinity, 0.0) : mapRoot(a.zero, w);
        if (d.real)
        {
            d.pole = Complex(d.pole.real(), 0.0);
            d.zero = Complex(d.zero.real(), 0.0);
        }
        if (!IsFinite(d.pole) || !IsFinite(d.zero))
            return false;
    }
    digital = out;
    return true;
}

} // namespace

namespace Butter
{

bool BuildPrototype(Layout& analog, int order)
{
    if (order < 1 || order > kMaxOrder)
        return false;
    Layout out;
    const int pairs = order / 2;
    for (int k = 0; k < pairs; ++k)
    {
        // For order 4, theta is pi/8 and 3pi/8, and (-sin, cos) is then a pole on the unit circle
        // in the upper left half plane.
        const double theta = std::numbers::pi * (2.0 * k + 1.0) / (2.0 * order);
        PoleZeroPair& p = out.pairs[out.count++];
        p.pole = Complex(-std::sin(theta), std::cos(theta));
        p.zeroAtInfinity = true;
    }
    if (order % 2 == 1)
    {
        PoleZeroPair& p = out.pairs[out.count++];
        p.pole = Complex(-1.0, 0.0);
        p.real = true;
        p.zeroAtInfinity = true;
    }
    analog = out;
    return true;
}

} // namespace Butter

namespace ChebyII
{

bool BuildPrototype(Layout& analog, int order, double stopBandDb)
{
    if (order < 1 || order > kMaxOrder || !std::isfinite(stopBandDb) || stopBandDb <= 0.0)
        return false;
    // Stop-band gain 1 / sqrt(1 + 1 / eps^2) = 10^(-stopBandDb / 20).
    const double eps = 1.0 / std::sqrt(std::pow(10.0, stopBandDb / 10.0) - 1.0);
    // At 40 dB and order 4, eps is about 0.01, asinh(1/eps) is about 5.30 and v0 is about 1.32.
    const double v0 = std::asinh(1.0 / eps) / order;
    const double sinhV0 = std::sinh(v0);
    const double coshV0 = std::cosh(v0);
    // A tiny stopBandDb can make eps overflow, and a huge one makes sinh(v0) overflow; both cases
    // are rejected here.
    if (!std::isfinite(eps) || !std::isfinite(sinhV0) || !std::isfinite(coshV0))
        return false;

    // The poles are the reciprocals of the Chebyshev type I poles; the zeros sit on the
    // imaginary axis at 1 / cos(theta).
    Layout out;
    const int pairs = order / 2;
    for (int k = 0; k < pairs; ++k)
    {
        const double theta = std::numbers::pi * (2.0 * k + 1.0) / (2.0 * order);
        const Complex typeOne(-sinhV0 * std::sin(theta), coshV0 * std::cos(theta));
        PoleZeroPair& p = out.pairs[out.count++];
        p.pole = 1.0 / typeOne;
        p.zero = Complex(0.0, 1.0 / std::cos(theta));
    }
    if (order % 2 == 1)
    {
        PoleZeroPair& p = out.pairs[out.count++];
        p.pole = Complex(-1.0 / sinhV0, 0.0);
        p.real = true;
        p.zeroAtInfinity = true;
    }
    for (int i = 0; i < out.count; ++i)
        if (!IsFinite(out.pairs[i].pole) || !IsFinite(out.pairs[i].zero))
            return false;
    analog = out;
    return true;
}

} // namespace ChebyII

bool MapToLowPass(const Layout& analog, double normalCutoff, Layout& digital)
{
    return Map(analog, normalCutoff, digital, -1.0, 0.0, [](Complex root, double w) { return Bilinear(root * w); });
}

bool MapToHighPass(const Layout& analog, double normalCutoff, Layout& digital)
{
    // Low-pass to high-pass is s -> w / s; a prototype root at 0 would be a zero at infinity and
    // the prototypes here have none, but map it sanely anyway.
    return Map(analog, normalCutoff, digital, 1.0, std::numbers::pi,
               [](Complex root, double w)
               {
                   // w / 0 has no usable value in the bilinear map. -1 is where z = (1 + s) / (1 -
                   // s) heads as s grows.
                   if (root == Complex(0.0, 0.0))
                       return Complex(-1.0, 0.0);
                   return Bilinear(w / root);
               });
}

bool BuildPrototype(Family family, const DesignRecord& record, Layout& analog)
{
    switch (family)
    {
    case Family::Butterworth: return Butter::BuildPrototype(analog, record.order);
    case Family::ChebyshevII: return ChebyII::BuildPrototype(analog, record.order, record.stopBandDb);
    }
    // Reached only for a value outside the listed families.
    return false;
}

bool MapToDigital(Kind kind, const Layout& analog, const DesignRecord& record, Layout& digital)
{
    if (!std::isfinite(record.sampleRate) || record.sampleRate <= 0.0)
        return false;
    // For a cutoff of 1000 at a rate of 48000 this is about 0.0208. Map clamps values outside (0,
    // 0.5), so a cutoff above half the rate gets kMaxNormalCutoff.
    const double normalCutoff = record.cutoff / record.sampleRate;
    switch (kind)
    {
    case Kind::LowPass: return MapToLowPass(analog, normalCutoff, digital);
    case Kind::HighPass: return MapToHighPass(analog, normalCutoff, digital);
    }
    return false;
}

} // namespace Dsp
