// The four-lane batch passes of EngineMath, compiled for AVX2 only here, behind a run-time check,
// so the engine still runs on any x86-64. Each lane does what Sin / Atan of the two-lane forms
// do, operation for operation; AVX2 without FMA has no other rounding to offer.

#include "engine/EngineMath.h"

#include <atomic>

#if defined(__x86_64__) && OVELLE_SSE2_PAIRS && defined(__GNUC__)
#define OVELLE_WIDE_LANES 1
#include <immintrin.h>
#endif

namespace EngineMath {

#if OVELLE_WIDE_LANES

namespace {

bool CpuHasAvx2() {
    __builtin_cpu_init(); // may run before the library's own initialisation
    return __builtin_cpu_supports("avx2") != 0;
}

// Known before main, so the audio thread never waits on a first-use guard.
const bool kCpuHasAvx2 = CpuHasAvx2();
std::atomic<bool> allowWide{true};

#define OVELLE_AVX2 __attribute__((target("avx2"), always_inline)) inline

using Quad = __m256d;

OVELLE_AVX2 Quad Both(double x) {
    return _mm256_set1_pd(x);
}
OVELLE_AVX2 Quad SignBits() {
    return _mm256_set1_pd(-0.0);
}

OVELLE_AVX2 Quad SinKernel(Quad hi, Quad lo) {
    using namespace detail;
    const Quad z = _mm256_mul_pd(hi, hi);
    Quad s = _mm256_add_pd(Both(kS5), _mm256_mul_pd(z, Both(kS6)));
    s = _mm256_add_pd(Both(kS4), _mm256_mul_pd(z, s));
    s = _mm256_add_pd(Both(kS3), _mm256_mul_pd(z, s));
    s = _mm256_add_pd(Both(kS2), _mm256_mul_pd(z, s));
    s = _mm256_add_pd(Both(kS1), _mm256_mul_pd(z, s));
    s = _mm256_add_pd(Both(kS0), _mm256_mul_pd(z, s));
    // hi + (z (hi s - lo/2) + lo)
    const Quad inner = _mm256_sub_pd(_mm256_mul_pd(hi, s), _mm256_mul_pd(Both(0.5), lo));
    return _mm256_add_pd(hi, _mm256_add_pd(_mm256_mul_pd(z, inner), lo));
}

OVELLE_AVX2 Quad CosKernel(Quad hi, Quad lo) {
    using namespace detail;
    const Quad z = _mm256_mul_pd(hi, hi);
    Quad p = _mm256_add_pd(Both(kC4), _mm256_mul_pd(z, Both(kC5)));
    p = _mm256_add_pd(Both(kC3), _mm256_mul_pd(z, p));
    p = _mm256_add_pd(Both(kC2), _mm256_mul_pd(z, p));
    p = _mm256_add_pd(Both(kC1), _mm256_mul_pd(z, p));
    p = _mm256_add_pd(Both(kC0), _mm256_mul_pd(z, p));
    const Quad one = Both(1.0);
    const Quad half = _mm256_mul_pd(Both(0.5), z);
    const Quad w = _mm256_sub_pd(one, half);
    // w + (((1 - w) - half) + (z z p - hi lo))
    const Quad error = _mm256_sub_pd(_mm256_sub_pd(one, w), half);
    const Quad rest = _mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(z, z), p), _mm256_mul_pd(hi, lo));
    return _mm256_add_pd(w, _mm256_add_pd(error, rest));
}

// Sin of four lanes when all are in the usual range and share their quarter of the cycle;
// false (and nothing written) otherwise.
OVELLE_AVX2 bool SinQuad(const double* in, double* out) {
    using namespace detail;
    const Quad x = _mm256_loadu_pd(in);
    const Quad ax = _mm256_andnot_pd(SignBits(), x);
    const Quad usual = _mm256_and_pd(_mm256_cmp_pd(ax, Both(kSinReducedLimit), _CMP_LE_OQ),
                                     _mm256_cmp_pd(ax, Both(0x1p-26), _CMP_GE_OQ));
    if (_mm256_movemask_pd(usual) != 0xF) {
        return false;
    }
    const Quad rounded = _mm256_add_pd(_mm256_mul_pd(x, Both(kTwoOverPi)), Both(kRoundMagic));
    const Quad kd = _mm256_sub_pd(rounded, Both(kRoundMagic));
    const __m256i quarter = _mm256_and_si256(_mm256_castpd_si256(rounded), _mm256_set1_epi64x(3));
    const __m256i same = _mm256_cmpeq_epi64(quarter, _mm256_permute4x64_epi64(quarter, 0));
    if (_mm256_movemask_pd(_mm256_castsi256_pd(same)) != 0xF) {
        return false;
    }
    const Quad t = _mm256_sub_pd(x, _mm256_mul_pd(kd, Both(kHalfPi1)));
    const Quad w = _mm256_mul_pd(kd, Both(kHalfPi2));
    const Quad hi = _mm256_sub_pd(t, w);
    const Quad back = _mm256_sub_pd(hi, t);
    const Quad negW = _mm256_xor_pd(SignBits(), w);
    const Quad lo = _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(t, _mm256_sub_pd(hi, back)), _mm256_sub_pd(negW, back)),
                                  _mm256_mul_pd(kd, Both(kHalfPi3)));
    Quad result;
    switch (_mm_cvtsi128_si32(_mm256_castsi256_si128(quarter))) {
    case 0:
        result = SinKernel(hi, lo);
        break;
    case 1:
        result = CosKernel(hi, lo);
        break;
    case 2:
        result = _mm256_xor_pd(SignBits(), SinKernel(hi, lo));
        break;
    default:
        result = _mm256_xor_pd(SignBits(), CosKernel(hi, lo));
        break;
    }
    _mm256_storeu_pd(out, result);
    return true;
}

// (kP[i] + kP[i+1] z) + (kP[i+2] + kP[i+3] z) z2
OVELLE_AVX2 Quad FourTerms(int i, Quad z, Quad z2) {
    using detail::kP;
    const Quad first = _mm256_add_pd(Both(kP[i]), _mm256_mul_pd(Both(kP[i + 1]), z));
    const Quad second = _mm256_add_pd(Both(kP[i + 2]), _mm256_mul_pd(Both(kP[i + 3]), z));
    return _mm256_add_pd(first, _mm256_mul_pd(second, z2));
}

// The arctangent's reduction point, lane by lane.
struct AtanPoint {
    Quad scale;
    Quad shift;
    Quad high;
    Quad low;
};

// Lanes whose `a` reaches `edge` take `range`.
OVELLE_AVX2 void PastEdge(Quad a, double edge, const detail::AtanRange& range, AtanPoint& point) {
    const Quad past = _mm256_cmp_pd(a, Both(edge), _CMP_GE_OQ);
    point.scale = _mm256_blendv_pd(point.scale, Both(range.scale), past);
    point.shift = _mm256_blendv_pd(point.shift, Both(range.shift), past);
    point.high = _mm256_blendv_pd(point.high, Both(range.high), past);
    point.low = _mm256_blendv_pd(point.low, Both(range.low), past);
}

// Atan of four lanes.
OVELLE_AVX2 Quad AtanQuad(Quad x) {
    using namespace detail;
    const Quad ax = _mm256_andnot_pd(SignBits(), x);
    const Quad large = Both(kAtanLarge);
    const Quad a = _mm256_blendv_pd(ax, large, _mm256_cmp_pd(ax, large, _CMP_GT_OQ));
    // The ranges are nested (an |x| past an edge is past every lower one), so each later range
    // overrides the earlier ones; a NaN passes no edge and keeps the first, as in the table
    // lookup.
    AtanPoint point{Both(kAtanRanges[0].scale), Both(kAtanRanges[0].shift), Both(kAtanRanges[0].high),
                    Both(kAtanRanges[0].low)};
    PastEdge(a, kAtanEdge1, kAtanRanges[1], point);
    PastEdge(a, kAtanEdge2, kAtanRanges[2], point);
    PastEdge(a, kAtanEdge3, kAtanRanges[3], point);
    PastEdge(a, kAtanEdge4, kAtanRanges[4], point);
    const Quad scale = point.scale;
    const Quad shift = point.shift;
    const Quad high = point.high;
    const Quad low = point.low;
    const Quad t = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(scale, a), shift),
                                 _mm256_add_pd(scale, _mm256_mul_pd(shift, a)));
    const Quad z = _mm256_mul_pd(t, t);
    const Quad z2 = _mm256_mul_pd(z, z);
    const Quad z4 = _mm256_mul_pd(z2, z2);
    const Quad q0 = FourTerms(0, z, z2);
    const Quad q1 = FourTerms(4, z, z2);
    const Quad q2 = FourTerms(8, z, z2);
    const Quad p = _mm256_add_pd(_mm256_add_pd(q0, _mm256_mul_pd(q1, z4)), _mm256_mul_pd(q2, _mm256_mul_pd(z4, z4)));
    // high - (((t z) p - low) - t), with the sign of x
    const Quad tail = _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(t, z), p), low), t);
    const Quad result = _mm256_sub_pd(high, tail);
    return _mm256_or_pd(_mm256_andnot_pd(SignBits(), result), _mm256_and_pd(SignBits(), x));
}

} // namespace

__attribute__((target("avx2"))) void SinInPlaceWide(double* values, int count) {
    int k = 0;
    for (; k + 3 < count; k += 4) {
        if (!SinQuad(values + k, values + k)) [[unlikely]] {
            SinInPlaceNarrow(values + k, 4);
        }
    }
    SinInPlaceNarrow(values + k, count - k);
}

__attribute__((target("avx2"))) void AtanInPlaceWide(double* values, int count) {
    int k = 0;
    for (; k + 3 < count; k += 4) {
        _mm256_storeu_pd(values + k, AtanQuad(_mm256_loadu_pd(values + k)));
    }
    AtanInPlaceNarrow(values + k, count - k);
}

bool WideLanes() {
    return kCpuHasAvx2 && allowWide.load(std::memory_order_relaxed);
}

void AllowWideLanes(bool allowed) {
    allowWide.store(allowed, std::memory_order_relaxed);
}

#else

void SinInPlaceWide(double* values, int count) {
    SinInPlaceNarrow(values, count);
}

void AtanInPlaceWide(double* values, int count) {
    AtanInPlaceNarrow(values, count);
}

bool WideLanes() {
    return false;
}

void AllowWideLanes(bool /*allowed*/) {}

#endif

} // namespace EngineMath
