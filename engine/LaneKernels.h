// The engine's per-lane maths, each formula written once over a lane type V: a double (one lane),
// a Pair (two) or, in EngineMathWide.cpp, a four-lane AVX2 type. Only the lane types' own
// operations (arithmetic, comparisons, masks, Abs, CopySign, Whole, ...) differ between
// processors. Every lane does exactly the IEEE operations of the one-lane form, in the same
// order, so every lane type gives the same bits.
//
// No include guard, on purpose: the includer names the namespace (OVELLE_KERNELS_NS) and includes
// this once per instruction set, the four-lane one inside an AVX2 target region, so each set's
// copy is compiled for its own processor. The constants come from MathConstants.h, and the lane
// types' operations must be declared before the include.

#ifndef OVELLE_KERNELS_NS
#error "define OVELLE_KERNELS_NS before including engine/LaneKernels.h"
#endif

namespace EngineMath
{
inline namespace OVELLE_PAIRS_NS
{
namespace OVELLE_KERNELS_NS
{

// sin(hi + lo) for |hi| <= 0.788, lo below half an ulp of hi.
template <class V>
OVELLE_ALWAYS_INLINE V SinKernel(V hi, V lo)
{
    const V z = hi * hi;
    const V s =
        kSinS[0] + z * (kSinS[1] + z * (kSinS[2] + z * (kSinS[3] + z * (kSinS[4] + z * (kSinS[5] + z * kSinS[6])))));
    // sin(hi + lo) = sin(hi) + lo cos(hi), with cos(hi) = 1 - z/2 to well below an ulp.
    return hi + (z * (hi * s - 0.5 * lo) + lo);
}

// cos(hi + lo) for |hi| <= 0.788, lo below half an ulp of hi.
template <class V>
OVELLE_ALWAYS_INLINE V CosKernel(V hi, V lo)
{
    const V z = hi * hi;
    const V c = kCosC[0] + z * (kCosC[1] + z * (kCosC[2] + z * (kCosC[3] + z * (kCosC[4] + z * kCosC[5]))));
    const V half = 0.5 * z;
    const V w = 1.0 - half;
    // (1 - w) - half is the exact rounding error of w; cos(hi + lo) = cos(hi) - lo sin(hi).
    return w + (((1.0 - w) - half) + (z * z * c - hi * lo));
}

// sin(x) when every lane lies in kSinTiny..kSinReducedLimit and all share their quarter of the
// cycle (two neighbouring LFO phases nearly always do); false, with nothing written, otherwise.
template <class V>
OVELLE_ALWAYS_INLINE bool SinInOneQuarter(V x, V& result)
{
    const V ax = Abs(x);
    if (!AllOf(And(LessEqual(ax, kSinReducedLimit), GreaterEqual(ax, kSinTiny)))) [[unlikely]]
    {
        return false;
    }
    // x = k pi/2 + (hi + lo), k the nearest multiple (either one at a half).
    const V rounded = x * kTwoOverPi + kRoundMagic;
    int quarter = 0;
    if (!SharedLowTwoBits(rounded, quarter)) [[unlikely]]
    {
        return false;
    }
    const V kd = rounded - kRoundMagic;
    const V t = x - kd * kHalfPi1; // exact: both terms within a factor of 2 of each other
    const V w = kd * kHalfPi2;     // exact
    const V hi = t - w;
    const V back = hi - t;
    const V lo = ((t - (hi - back)) + (-w - back)) - kd * kHalfPi3;
    switch (quarter)
    {
    case 0: result = SinKernel(hi, lo); break;
    case 1: result = CosKernel(hi, lo); break;
    case 2: result = -SinKernel(hi, lo); break;
    default: result = -CosKernel(hi, lo); break;
    }
    return true;
}

// The arctangent in two halves, for loops that want its long chain cut in two: the reduction (x
// to t, and the arctangent of the reduction's point as high + low), then the rest.
template <class V>
struct AtanReduced
{
    V t;
    V high;
    V low;
};

// The point of the range each lane lies in, read from kAtanPoints. A NaN passes no edge and gets
// the first range.
template <class V>
struct AtanPointLanes
{
    V scale;
    V shift;
    V high;
    V low;
};

// One or two lanes: by the range's index, a table read per lane.
template <class V>
OVELLE_ALWAYS_INLINE AtanPointLanes<V> AtanPointByIndex(V a)
{
    const int past1 = MaskBits(GreaterEqual(a, kAtanEdge1));
    const int past2 = MaskBits(GreaterEqual(a, kAtanEdge2));
    const int past3 = MaskBits(GreaterEqual(a, kAtanEdge3));
    const int past4 = MaskBits(GreaterEqual(a, kAtanEdge4));
    const AtanPoint& p0 = kAtanPoints[(past1 & 1) + (past2 & 1) + (past3 & 1) + (past4 & 1)];
    if constexpr (kLanes<V> == 1)
    {
        return {p0.scale, p0.shift, p0.high, p0.low};
    }
    else
    {
        static_assert(kLanes<V> == 2);
        const AtanPoint& p1 = kAtanPoints[(past1 >> 1) + (past2 >> 1) + (past3 >> 1) + (past4 >> 1)];
        return {V::Of(p0.scale, p1.scale), V::Of(p0.shift, p1.shift), V::Of(p0.high, p1.high), V::Of(p0.low, p1.low)};
    }
}

// More lanes: from masks, where reading the table lane by lane (or blending) would cost more.
// The ranges are nested (a value past an edge is past every lower one), so scale and shift are
// exact sums of whole numbers, and high and low come from the one range the lane is in.
template <class V>
OVELLE_ALWAYS_INLINE AtanPointLanes<V> AtanPointByMasks(V a)
{
    static_assert(kAtanPoints[0].scale == 1.0 && kAtanPoints[1].scale == 2.0 && kAtanPoints[2].scale == 1.0 &&
                  kAtanPoints[3].scale == 2.0 && kAtanPoints[4].scale == 0.0);
    static_assert(kAtanPoints[0].shift == 0.0 && kAtanPoints[1].shift == 1.0 && kAtanPoints[2].shift == 1.0 &&
                  kAtanPoints[3].shift == 3.0 && kAtanPoints[4].shift == 1.0);
    static_assert(kAtanPoints[0].high == 0.0 && kAtanPoints[0].low == 0.0);
    const auto past1 = GreaterEqual(a, kAtanEdge1);
    const auto past2 = GreaterEqual(a, kAtanEdge2);
    const auto past3 = GreaterEqual(a, kAtanEdge3);
    const auto past4 = GreaterEqual(a, kAtanEdge4);
    const V scale =
        (((1.0 + KeepWhere(past1, 1.0)) - KeepWhere(past2, 1.0)) + KeepWhere(past3, 1.0)) - KeepWhere(past4, 2.0);
    const V shift = (KeepWhere(past1, 1.0) + KeepWhere(past3, 2.0)) - KeepWhere(past4, 2.0);
    const auto in1 = AndNot(past2, past1);
    const auto in2 = AndNot(past3, past2);
    const auto in3 = AndNot(past4, past3);
    const auto& p = kAtanPoints;
    const V high = Either(Either(KeepWhere(in1, p[1].high), KeepWhere(in2, p[2].high)),
                          Either(KeepWhere(in3, p[3].high), KeepWhere(past4, p[4].high)));
    const V low = Either(Either(KeepWhere(in1, p[1].low), KeepWhere(in2, p[2].low)),
                         Either(KeepWhere(in3, p[3].low), KeepWhere(past4, p[4].low)));
    return {scale, shift, high, low};
}

template <class V>
OVELLE_ALWAYS_INLINE AtanReduced<V> AtanReduce(V x)
{
    const V ax = Abs(x);
    // Infinities become the large bound (whose result is pi/2 as well); NaN stays NaN.
    const V a = Select(Greater(ax, kAtanLarge), V(kAtanLarge), ax);
    AtanPointLanes<V> point;
    if constexpr (kLanes<V> <= 2)
    {
        point = AtanPointByIndex(a);
    }
    else
    {
        point = AtanPointByMasks(a);
    }
    return {(point.scale * a - point.shift) / (point.scale + point.shift * a), point.high, point.low};
}

// `x` only gives the sign.
template <class V>
OVELLE_ALWAYS_INLINE V AtanFinish(V x, const AtanReduced<V>& r)
{
    const V t = r.t;
    const V z = t * t;
    // Estrin's order: pairs, then quads, then the rest, so the polynomial is a short tree rather
    // than a chain of eleven steps.
    const V z2 = z * z;
    const V z4 = z2 * z2;
    const V q0 = (kAtanP[0] + kAtanP[1] * z) + (kAtanP[2] + kAtanP[3] * z) * z2;
    const V q1 = (kAtanP[4] + kAtanP[5] * z) + (kAtanP[6] + kAtanP[7] * z) * z2;
    const V q2 = (kAtanP[8] + kAtanP[9] * z) + (kAtanP[10] + kAtanP[11] * z) * z2;
    const V p = (q0 + q1 * z4) + q2 * (z4 * z4);
    const V result = r.high - (((t * z) * p - r.low) - t);
    return CopySign(result, x);
}

template <class V>
OVELLE_ALWAYS_INLINE V Atan(V x)
{
    return AtanFinish(x, AtanReduce(x));
}

// The square LFO's drive and two soft-clip passes on a sine value. The passes map -1 and 1 to
// themselves exactly, so clamping first gives the same bits as clipping after; the limit comes
// first in the min/max, so a NaN goes through.
template <class V>
OVELLE_ALWAYS_INLINE V SquareShape(V s)
{
    const V x = s * 5.0 / 3.4;
    const V c = MaxWith(V(-1.0), MinWith(V(1.0), x));
    const V y = (Abs(c) - 2.0) * c;
    return (Abs(y) - 2.0) * y;
}

// Nearest whole number, halves away from zero, as a double: what std::round gives, without a
// library call. Beyond 2^52 a double is already whole (and infinities and NaN stay).
inline double RoundHalfAwayAnyMagnitude(double x)
{
    if (!(std::fabs(x) < 4503599627370496.0))
    {
        return x;
    }
    const double t = static_cast<double>(static_cast<int64_t>(x)); // never -0
    const double rest = x - t;
    return (t + (rest >= 0.5 ? 1.0 : 0.0)) - (rest <= -0.5 ? 1.0 : 0.0);
}

// RoundHalfAwayAnyMagnitude of every lane. Lanes inside the int32 range (every A/D level of a
// sane signal) truncate in one conversion; the rest go lane by lane. The fraction picks +1 or -1
// by masks, not branches, which a noisy input would mispredict every other sample.
template <class V>
OVELLE_ALWAYS_INLINE V RoundHalfAway(V x)
{
    if (!AllOf(Less(Abs(x), 2147483647.0))) [[unlikely]]
    {
        return EachLane(x, RoundHalfAwayAnyMagnitude);
    }
    const V t = Whole(x);
    const V rest = x - t;
    return (t + KeepWhere(GreaterEqual(rest, 0.5), 1.0)) - KeepWhere(LessEqual(rest, -0.5), 1.0);
}

// Lanes neither infinite nor NaN; lanes that are not NaN.
template <class V>
OVELLE_ALWAYS_INLINE auto FiniteMask(V x)
{
    return Less(Abs(x), __builtin_huge_val());
}
template <class V>
OVELLE_ALWAYS_INLINE auto NotNaNMask(V x)
{
    return LessEqual(x, __builtin_huge_val());
}

} // namespace OVELLE_KERNELS_NS
} // namespace OVELLE_PAIRS_NS
} // namespace EngineMath

#undef OVELLE_KERNELS_NS
