#pragma once

#include <cmath>

#include "engine/LanePair.h"
#include "engine/MathConstants.h"

#define OVELLE_KERNELS_NS kernels
#include "engine/LaneKernels.h"

// Sine and arctangent for the frame loop: inline (no library call, so nothing in the loop is
// spilled around one), and made of plain double operations in a fixed order, so that every
// machine gives the same bits, whatever variant its C library would pick for the CPU. The
// formulas are the kernels of LaneKernels.h; here they are applied to a double, a Pair, and to
// arrays a Pair (or, with AVX2, four lanes) at a time. Each lane's result is bit for bit the
// one-lane result.

namespace EngineMath
{
inline namespace OVELLE_PAIRS_NS
{

inline double Sin(double x)
{
    double result = 0.0;
    if (kernels::SinInOneQuarter(x, result)) [[likely]]
    {
        return result;
    }
    return std::fabs(x) < kSinTiny ? x : std::sin(x);
}

OVELLE_ALWAYS_INLINE Pair Sin(Pair x)
{
    Pair result = 0.0;
    if (kernels::SinInOneQuarter(x, result)) [[likely]]
    {
        return result;
    }
    return Pair::Of(Sin(x.Lane0()), Sin(x.Lane1()));
}

inline double Atan(double x)
{
    return kernels::Atan(x);
}

OVELLE_ALWAYS_INLINE Pair Atan(Pair x)
{
    return kernels::Atan(x);
}

// values[k] = Sin(values[k]) for k < count, two at a time.
inline void SinInPlaceNarrow(double* values, int count)
{
    int k = 0;
    for (; k + 1 < count; k += 2)
    {
        Sin(Pair::Load(values + k)).Store(values + k);
    }
    if (k < count)
    {
        values[k] = Sin(values[k]);
    }
}

// values[k] = Atan(values[k]) for k < count, two at a time: the reductions of a stretch first,
// then the rest, so that each half of the chain is short enough for many values to be under way
// at once.
inline void AtanInPlaceNarrow(double* values, int count)
{
    constexpr int kStretch = 64; // pairs
    kernels::AtanReduced<Pair> reduced[kStretch];
    const int pairs = count / 2;
    for (int from = 0; from < pairs; from += kStretch)
    {
        const int to = pairs - from < kStretch ? pairs : from + kStretch;
        for (int k = from; k < to; ++k)
        {
            reduced[k - from] = kernels::AtanReduce(Pair::Load(values + 2 * k));
        }
        for (int k = from; k < to; ++k)
        {
            kernels::AtanFinish(Pair::Load(values + 2 * k), reduced[k - from]).Store(values + 2 * k);
        }
    }
    if (count % 2 != 0)
    {
        values[count - 1] = Atan(values[count - 1]);
    }
}

// The same passes on four lanes where the CPU has AVX2 (defined in EngineMathWide.cpp, without
// fused multiply-add, which would round once instead of twice).
void SinInPlaceWide(double* values, int count);
void AtanInPlaceWide(double* values, int count);

// Whether the four-lane passes run: the CPU has AVX2, and they are not switched off. Only tests
// switch them off, to check them against the two-lane passes.
bool WideLanes();
void AllowWideLanes(bool allowed);

inline void SinInPlace(double* values, int count)
{
    if (WideLanes())
    {
        SinInPlaceWide(values, count);
    }
    else
    {
        SinInPlaceNarrow(values, count);
    }
}

inline void AtanInPlace(double* values, int count)
{
    if (WideLanes())
    {
        AtanInPlaceWide(values, count);
    }
    else
    {
        AtanInPlaceNarrow(values, count);
    }
}

} // namespace OVELLE_PAIRS_NS
} // namespace EngineMath
