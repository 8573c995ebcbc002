#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/LanePair.h"

// Sine and arctangent for the frame loop: inline (no library call, so nothing in the loop is
// spilled around one), and made of plain double operations in a fixed order, so that every
// machine gives the same bits, whatever variant its C library would pick for the CPU.
//
// Both stay within 1 ulp of the correctly rounded result: Sin for |x| <= kSinReducedLimit (the
// LFO phases are in [0, 2 pi + one step]), Atan for every double. The constants come from
// scripts/derive_math_constants.py (Chebyshev fits in 60-digit arithmetic, rounded to double).
#if defined(__GNUC__)
#define OVELLE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define OVELLE_ALWAYS_INLINE inline
#endif

namespace EngineMath {
inline namespace OVELLE_PAIRS_NS {

// Beyond this the reduction's multiple of pi/2 no longer fits 20 bits, and the product with the
// first part of pi/2 would stop being exact; such arguments (and infinities, NaN) go to the
// library.
constexpr double kSinReducedLimit = 1.0e6;

namespace detail {

// pi/2 in three parts: the first two have 33 significant bits, so a multiple by an integer below
// 2^20 is exact.
constexpr double kHalfPi1 = 1.5707963267341256;
constexpr double kHalfPi2 = 6.077100506303966e-11;
constexpr double kHalfPi3 = 2.0222662487959506e-21;
constexpr double kTwoOverPi = 0.6366197723675814;
// 1.5 x 2^52: adding it rounds any |q| < 2^51 to a whole number (to nearest, ties to even), which
// then sits in the low bits of the sum's pattern; subtracting it again gives that number.
constexpr double kRoundMagic = 6755399441055744.0;

// sin(x) = x + x z S(z), z = x^2, |x| <= 0.788.
constexpr double kS0 = -0.16666666666666666;
constexpr double kS1 = 0.008333333333333331;
constexpr double kS2 = -0.00019841269841264905;
constexpr double kS3 = 2.755731921921477e-06;
constexpr double kS4 = -2.5052106189380247e-08;
constexpr double kS5 = 1.605852481526349e-10;
constexpr double kS6 = -7.58629737773968e-13;

// cos(x) = 1 - z/2 + z^2 C(z), z = x^2, |x| <= 0.788.
constexpr double kC0 = 0.041666666666666664;
constexpr double kC1 = -0.0013888888888887348;
constexpr double kC2 = 2.480158729869015e-05;
constexpr double kC3 = -2.755731723267651e-07;
constexpr double kC4 = 2.087613815596379e-09;
constexpr double kC5 = -1.1382049885093386e-11;

// atan(t) = t - t z P(z), z = t^2, |t| <= 0.4375.
constexpr double kP[12] = {
    0.3333333333333333,   -0.1999999999999941,   0.14285714285566806,  -0.11111111096645038,
    0.09090908355602592,  -0.07692285554889286,  0.06666241923359964,  -0.05876946456755061,
    0.05216679739313656,  -0.04492259293193656,  0.033128134256069586, -0.014773184616983806,
};

// The arctangent's reduction: |x| falls in one of five ranges (edges 7/16, 11/16, 19/16, 39/16)
// and becomes t = (scale x - shift) / (scale + shift x), the tangent of its angle from a point c
// whose arctangent is known (0, 1/2, 1, 3/2, infinity): t = (x - c) / (1 + c x) scaled by 1/c
// or 2 to keep the numerator exact, and -1/x for the last. atan(c) is split into a double and
// the rest.
struct AtanRange {
    double scale;
    double shift;
    double high;
    double low;
};
constexpr AtanRange kAtanRanges[5] = {
    {1.0, 0.0, 0.0, 0.0},
    {2.0, 1.0, 0.4636476090008061, 2.2698777452961687e-17},
    {1.0, 1.0, 0.7853981633974483, 3.061616997868383e-17},
    {2.0, 3.0, 0.982793723247329, 1.3903311031230998e-17},
    {0.0, 1.0, 1.5707963267948966, 6.123233995736766e-17},
};
constexpr double kAtanEdge1 = 0.4375;
constexpr double kAtanEdge2 = 0.6875;
constexpr double kAtanEdge3 = 1.1875;
constexpr double kAtanEdge4 = 2.4375;
// Above this atan(x) rounds to pi/2, and -1/x stays well clear of underflow.
constexpr double kAtanLarge = 0x1p66;

// sin(hi + lo) for |hi| <= 0.788, lo below half an ulp of hi.
inline double SinKernel(double hi, double lo) {
    const double z = hi * hi;
    const double s = kS0 + z * (kS1 + z * (kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)))));
    // sin(hi + lo) = sin(hi) + lo cos(hi), with cos(hi) = 1 - z/2 to well below an ulp.
    return hi + (z * (hi * s - 0.5 * lo) + lo);
}

// cos(hi + lo) for |hi| <= 0.788, lo below half an ulp of hi.
inline double CosKernel(double hi, double lo) {
    const double z = hi * hi;
    const double c = kC0 + z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * kC5))));
    const double half = 0.5 * z;
    const double w = 1.0 - half;
    // (1 - w) - half is the exact rounding error of w; cos(hi + lo) = cos(hi) - lo sin(hi).
    return w + (((1.0 - w) - half) + (z * z * c - hi * lo));
}

// The constants of the two-lane forms, each doubled. Deliberately not const: GCC folds a
// constant table and then rebuilds every doubled value from a scalar, two instructions a use;
// read from a table it takes them as memory operands. Nothing writes them.
struct alignas(16) Twin {
    double v[2];
};
constexpr Twin Twice(double x) {
    return {{x, x}};
}
enum TwinIndex {
    kTwinS0, kTwinS1, kTwinS2, kTwinS3, kTwinS4, kTwinS5, kTwinS6,
    kTwinC0, kTwinC1, kTwinC2, kTwinC3, kTwinC4, kTwinC5,
    kTwinP0, // kP[i] at kTwinP0 + i
    kTwinHalf = kTwinP0 + 12, kTwinOne, kTwinTwoOverPi, kTwinRoundMagic,
    kTwinHalfPi1, kTwinHalfPi2, kTwinHalfPi3, kTwinSinLimit, kTwinSinTiny,
    kTwinAtanLarge, kTwinEdge1, kTwinEdge2, kTwinEdge3, kTwinEdge4, kTwinCount
};
inline Twin kTwins[kTwinCount] = {
    Twice(kS0), Twice(kS1), Twice(kS2), Twice(kS3), Twice(kS4), Twice(kS5), Twice(kS6),
    Twice(kC0), Twice(kC1), Twice(kC2), Twice(kC3), Twice(kC4), Twice(kC5),
    Twice(kP[0]), Twice(kP[1]), Twice(kP[2]), Twice(kP[3]), Twice(kP[4]), Twice(kP[5]),
    Twice(kP[6]), Twice(kP[7]), Twice(kP[8]), Twice(kP[9]), Twice(kP[10]), Twice(kP[11]),
    Twice(0.5), Twice(1.0), Twice(kTwoOverPi), Twice(kRoundMagic),
    Twice(kHalfPi1), Twice(kHalfPi2), Twice(kHalfPi3), Twice(kSinReducedLimit), Twice(0x1p-26),
    Twice(kAtanLarge), Twice(kAtanEdge1), Twice(kAtanEdge2), Twice(kAtanEdge3), Twice(kAtanEdge4),
};
OVELLE_ALWAYS_INLINE Pair K(int index) {
    return Pair::LoadAligned(kTwins[index].v);
}

// The two kernels on both lanes, the same operations as above lane by lane.
OVELLE_ALWAYS_INLINE Pair SinKernel(Pair hi, Pair lo) {
    const Pair z = hi * hi;
    const Pair s = K(kTwinS0) + z * (K(kTwinS1) + z * (K(kTwinS2) + z * (K(kTwinS3) + z * (K(kTwinS4) +
                   z * (K(kTwinS5) + z * K(kTwinS6))))));
    return hi + (z * (hi * s - K(kTwinHalf) * lo) + lo);
}

OVELLE_ALWAYS_INLINE Pair CosKernel(Pair hi, Pair lo) {
    const Pair z = hi * hi;
    const Pair p = K(kTwinC0) + z * (K(kTwinC1) + z * (K(kTwinC2) + z * (K(kTwinC3) + z * (K(kTwinC4) +
                   z * K(kTwinC5)))));
    const Pair half = K(kTwinHalf) * z;
    const Pair w = K(kTwinOne) - half;
    return w + (((K(kTwinOne) - w) - half) + (z * z * p - hi * lo));
}

} // namespace detail

inline double Sin(double x) {
    using namespace detail;
    const double ax = std::fabs(x);
    if (!(ax <= kSinReducedLimit)) {
        return std::sin(x);
    }
    if (ax < 0x1p-26) {
        return x; // x^3/6 is below a quarter ulp of x
    }
    // x = k pi/2 + (hi + lo), k the nearest multiple (either one at a half).
    const double rounded = x * kTwoOverPi + kRoundMagic;
    const double kd = rounded - kRoundMagic;
    uint64_t bits = 0;
    std::memcpy(&bits, &rounded, sizeof bits);
    const int32_t k = static_cast<int32_t>(static_cast<uint32_t>(bits));
    const double t = x - kd * kHalfPi1; // exact: both terms within a factor of 2 of each other
    const double w = kd * kHalfPi2;     // exact
    const double hi = t - w;
    const double back = hi - t;
    const double lo = ((t - (hi - back)) + (-w - back)) - kd * kHalfPi3;
    switch (k & 3) {
    case 0:
        return SinKernel(hi, lo);
    case 1:
        return CosKernel(hi, lo);
    case 2:
        return -SinKernel(hi, lo);
    default:
        return -CosKernel(hi, lo);
    }
}

// Sin of both lanes, bit for bit Sin of each. Two neighbouring LFO phases nearly always share
// their quarter of the cycle, and then one kernel serves both lanes; otherwise (and for tiny or
// out-of-range arguments) the lanes go one by one.
OVELLE_ALWAYS_INLINE Pair Sin(Pair x) {
    using namespace detail;
    const Pair ax = Abs(x);
    const int usual = MaskBits(LessEqual(ax, K(kTwinSinLimit))) & MaskBits(GreaterEqual(ax, K(kTwinSinTiny)));
    if (usual == 3) [[likely]] {
        const Pair rounded = x * K(kTwinTwoOverPi) + K(kTwinRoundMagic);
        const Pair kd = rounded - K(kTwinRoundMagic);
        int32_t k0 = 0;
        int32_t k1 = 0;
        LowWords(rounded, k0, k1);
        if ((k0 & 3) == (k1 & 3)) [[likely]] {
            const Pair t = x - kd * K(kTwinHalfPi1);
            const Pair w = kd * K(kTwinHalfPi2);
            const Pair hi = t - w;
            const Pair back = hi - t;
            const Pair lo = ((t - (hi - back)) + (Negate(w) - back)) - kd * K(kTwinHalfPi3);
            switch (k0 & 3) {
            case 0:
                return SinKernel(hi, lo);
            case 1:
                return CosKernel(hi, lo);
            case 2:
                return Negate(SinKernel(hi, lo));
            default:
                return Negate(CosKernel(hi, lo));
            }
        }
    }
    return Pair::Of(Sin(x.Lane0()), Sin(x.Lane1()));
}

// values[k] = Sin(values[k]) for k < count, two at a time.
inline void SinInPlaceNarrow(double* values, int count) {
    int k = 0;
    for (; k + 1 < count; k += 2) {
        Sin(Pair::Load(values + k)).Store(values + k);
    }
    if (k < count) {
        values[k] = Sin(values[k]);
    }
}

// Without a branch on the value, so a stream of mixed magnitudes costs no mispredictions.
inline double Atan(double x) {
    using namespace detail;
    const double ax = std::fabs(x);
    // Infinities become the large bound (whose result is pi/2 as well); NaN stays NaN.
    const double a = ax > kAtanLarge ? kAtanLarge : ax;
    const int range = (a >= kAtanEdge1 ? 1 : 0) + (a >= kAtanEdge2 ? 1 : 0) + (a >= kAtanEdge3 ? 1 : 0) +
                      (a >= kAtanEdge4 ? 1 : 0);
    const AtanRange& r = kAtanRanges[range];
    const double t = (r.scale * a - r.shift) / (r.scale + r.shift * a);
    const double z = t * t;
    // Estrin's order: pairs, then quads, then the rest, so the polynomial is a short tree
    // rather than a chain of eleven steps.
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double q0 = (kP[0] + kP[1] * z) + (kP[2] + kP[3] * z) * z2;
    const double q1 = (kP[4] + kP[5] * z) + (kP[6] + kP[7] * z) * z2;
    const double q2 = (kP[8] + kP[9] * z) + (kP[10] + kP[11] * z) * z2;
    const double p = (q0 + q1 * z4) + q2 * (z4 * z4);
    const double result = r.high - (((t * z) * p - r.low) - t);
    return std::copysign(result, x);
}

// Atan of both lanes: the same operations as the scalar Atan, lane by lane, so each lane's
// result is bit for bit Atan of that lane.
// Atan of both lanes in two steps, for a loop that wants its long chain cut in two: the
// reduction (x to t, with atan of the reduction's point as high + low), then the rest. The same
// operations as the scalar Atan, lane by lane, so each lane's result is bit for bit Atan of that
// lane.
struct AtanReduced {
    Pair t;
    Pair high;
    Pair low;
};

OVELLE_ALWAYS_INLINE AtanReduced AtanReduce(Pair x) {
    using namespace detail;
    const Pair ax = Abs(x);
    const Pair large = K(kTwinAtanLarge);
    const Pair a = Select(Greater(ax, large), large, ax);
    const int m1 = MaskBits(GreaterEqual(a, K(kTwinEdge1)));
    const int m2 = MaskBits(GreaterEqual(a, K(kTwinEdge2)));
    const int m3 = MaskBits(GreaterEqual(a, K(kTwinEdge3)));
    const int m4 = MaskBits(GreaterEqual(a, K(kTwinEdge4)));
    const AtanRange& r0 = kAtanRanges[(m1 & 1) + (m2 & 1) + (m3 & 1) + (m4 & 1)];
    const AtanRange& r1 = kAtanRanges[(m1 >> 1) + (m2 >> 1) + (m3 >> 1) + (m4 >> 1)];
    const Pair scale = Pair::Of(r0.scale, r1.scale);
    const Pair shift = Pair::Of(r0.shift, r1.shift);
    return {(scale * a - shift) / (scale + shift * a), Pair::Of(r0.high, r1.high), Pair::Of(r0.low, r1.low)};
}

// `x` only gives the sign.
OVELLE_ALWAYS_INLINE Pair AtanFinish(Pair x, const AtanReduced& r) {
    using namespace detail;
    const Pair t = r.t;
    const Pair z = t * t;
    const auto c = [](int i) { return K(kTwinP0 + i); };
    const Pair z2 = z * z;
    const Pair z4 = z2 * z2;
    const Pair q0 = (c(0) + c(1) * z) + (c(2) + c(3) * z) * z2;
    const Pair q1 = (c(4) + c(5) * z) + (c(6) + c(7) * z) * z2;
    const Pair q2 = (c(8) + c(9) * z) + (c(10) + c(11) * z) * z2;
    const Pair p = (q0 + q1 * z4) + q2 * (z4 * z4);
    const Pair result = r.high - (((t * z) * p - r.low) - t);
    return CopySign(result, x);
}

OVELLE_ALWAYS_INLINE Pair Atan(Pair x) {
    return AtanFinish(x, AtanReduce(x));
}

// values[k] = Atan(values[k]) for k < count, two at a time: the reductions of a stretch first,
// then the rest, so that each half of the chain is short enough for many values to be under way
// at once.
inline void AtanInPlaceNarrow(double* values, int count) {
    constexpr int kStretch = 64; // pairs
    AtanReduced reduced[kStretch];
    const int pairs = count / 2;
    for (int from = 0; from < pairs; from += kStretch) {
        const int to = pairs - from < kStretch ? pairs : from + kStretch;
        for (int k = from; k < to; ++k) {
            reduced[k - from] = AtanReduce(Pair::Load(values + 2 * k));
        }
        for (int k = from; k < to; ++k) {
            AtanFinish(Pair::Load(values + 2 * k), reduced[k - from]).Store(values + 2 * k);
        }
    }
    if (count % 2 != 0) {
        values[count - 1] = Atan(values[count - 1]);
    }
}

// The batch passes on four lanes where the CPU has AVX2: the same operations lane by lane, so
// the same bits as the passes above (no fused multiply-add, which would round once instead of
// twice). Defined in EngineMathWide.cpp.
void SinInPlaceWide(double* values, int count);
void AtanInPlaceWide(double* values, int count);

// Whether the four-lane passes run: the CPU has AVX2, and they are not switched off. Only tests
// switch them off, to check them against the two-lane passes.
bool WideLanes();
void AllowWideLanes(bool allowed);

inline void SinInPlace(double* values, int count) {
    if (WideLanes()) {
        SinInPlaceWide(values, count);
    } else {
        SinInPlaceNarrow(values, count);
    }
}

inline void AtanInPlace(double* values, int count) {
    if (WideLanes()) {
        AtanInPlaceWide(values, count);
    } else {
        AtanInPlaceNarrow(values, count);
    }
}

} // namespace OVELLE_PAIRS_NS
} // namespace EngineMath
