/*
 * Turns a digital pole-zero layout into biquad coefficients and evaluates their cascaded response
 * on the unit circle. BuildStages writes one section per pair, then scales the first so that the
 * product of section responses from StagesResponse has magnitude normalGain at normalW. On failure
 * the array may hold partly built sections.
 */
#include "platform/dsp/Cascade.h"

#include <cmath>

namespace Dsp
{

namespace
{

bool Finite(const Biquad& q)
{
    return std::isfinite(q.b0) && std::isfinite(q.b1) && std::isfinite(q.b2) && std::isfinite(q.a1) &&
           std::isfinite(q.a2);
}

Complex StageResponse(const Biquad& q, Complex z1, Complex z2)
{
    const Complex num = q.b0 + q.b1 * z1 + q.b2 * z2;
    const Complex den = 1.0 + q.a1 * z1 + q.a2 * z2;
    return num / den;
}

} // namespace

int BuildStages(const Layout& digital, Biquad* stages, int maxStages)
{
    // The count must fit both the caller's array and the layout's pairs.
    if (digital.count < 0 || digital.count > maxStages || digital.count > kMaxPairs)
        return -1;
    for (int i = 0; i < digital.count; ++i)
    {
        const PoleZeroPair& p = digital.pairs[i];
        Biquad q;
        if (p.real)
        {
            // (1 - zero z^-1) / (1 - pole z^-1)
            q.b0 = 1.0;
            q.b1 = -p.zero.real();
            q.a1 = -p.pole.real();
        }
        else
        {
            // (1 - z z^-1)(1 - conj(z) z^-1) = 1 - 2 Re(z) z^-1 + |z|^2 z^-2
            q.b0 = 1.0;
            q.b1 = -2.0 * p.zero.real();
            q.b2 = std::norm(p.zero);
            q.a1 = -2.0 * p.pole.real();
            q.a2 = std::norm(p.pole);
        }
        stages[i] = q;
    }
    if (digital.count > 0)
    {
        // For a low-pass normalW is 0 and z1 is 1, so each section contributes
        // (b0+b1+b2)/(1+a1+a2). Scaling one section then scales the whole product.
        const double gain = std::abs(StagesResponse(stages, digital.count, digital.normalW));
        if (!std::isfinite(gain) || gain <= 0.0)
            return -1;
        const double scale = digital.normalGain / gain;
        stages[0].b0 *= scale;
        stages[0].b1 *= scale;
        stages[0].b2 *= scale;
    }
    // Checked after scaling, because a finite but tiny gain can make the scale, and so the
    // coefficients, overflow.
    for (int i = 0; i < digital.count; ++i)
        if (!Finite(stages[i]))
            return -1;
    return digital.count;
}

Complex StagesResponse(const Biquad* stages, int count, double w)
{
    const Complex z1 = std::polar(1.0, -w);
    const Complex z2 = z1 * z1;
    Complex h(1.0, 0.0);
    for (int i = 0; i < count; ++i)
        h *= StageResponse(stages[i], z1, z2);
    return h;
}

} // namespace Dsp
