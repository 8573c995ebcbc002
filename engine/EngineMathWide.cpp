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
inline namespace OVELLE_PAIRS_NS {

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

// The reduction below builds the table's scale and shift from sums of whole numbers.
constexpr bool ScalesAndShiftsAreTheSums() {
    const auto& r = detail::kAtanRanges;
    return r[0].scale == 1.0 && r[1].scale == 2.0 && r[2].scale == 1.0 && r[3].scale == 2.0 && r[4].scale == 0.0 &&
           r[0].shift == 0.0 && r[1].shift == 1.0 && r[2].shift == 1.0 && r[3].shift == 3.0 && r[4].shift == 1.0 &&
           r[0].high == 0.0 && r[0].low == 0.0;
}
static_assert(ScalesAndShiftsAreTheSums());

OVELLE_AVX2 Quad Past(Quad a, double edge) {
    return _mm256_cmp_pd(a, Both(edge), _CMP_GE_OQ);
}

OVELLE_AVX2 Quad Where(Quad mask, double x) {
    return _mm256_and_pd(mask, Both(x));
}

// The arctangent of four lanes in two halves, as in the two-lane form: the reduction to t and
// the point's arctangent (high + low), then the rest.
OVELLE_AVX2 void AtanReduceQuad(Quad x, Quad& t, Quad& high, Quad& low) {
    using namespace detail;
    const Quad ax = _mm256_andnot_pd(SignBits(), x);
    const Quad large = Both(kAtanLarge);
    const Quad a = _mm256_blendv_pd(ax, large, _mm256_cmp_pd(ax, large, _CMP_GT_OQ));
    // Blends are slow here, so the point is assembled from masks instead. The ranges are
    // nested (an |x| past an edge is past every lower one): the scale (1, 2, 1, 2, 0) and shift
    // (0, 1, 1, 3, 1) are sums of whole numbers, exact, and the arctangent's parts come from the
    // one range each lane is in. A NaN passes no edge and gets the first range's values, as in
    // the table lookup.
    const Quad past1 = Past(a, kAtanEdge1);
    const Quad past2 = Past(a, kAtanEdge2);
    const Quad past3 = Past(a, kAtanEdge3);
    const Quad past4 = Past(a, kAtanEdge4);
    const Quad scale = _mm256_sub_pd(
        _mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(Both(1.0), Where(past1, 1.0)), Where(past2, 1.0)), Where(past3, 1.0)),
        Where(past4, 2.0));
    const Quad shift = _mm256_sub_pd(_mm256_add_pd(Where(past1, 1.0), Where(past3, 2.0)), Where(past4, 2.0));
    const Quad in1 = _mm256_andnot_pd(past2, past1);
    const Quad in2 = _mm256_andnot_pd(past3, past2);
    const Quad in3 = _mm256_andnot_pd(past4, past3);
    const auto& r = kAtanRanges;
    high = _mm256_or_pd(_mm256_or_pd(Where(in1, r[1].high), Where(in2, r[2].high)),
                        _mm256_or_pd(Where(in3, r[3].high), Where(past4, r[4].high)));
    low = _mm256_or_pd(_mm256_or_pd(Where(in1, r[1].low), Where(in2, r[2].low)),
                       _mm256_or_pd(Where(in3, r[3].low), Where(past4, r[4].low)));
    t = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(scale, a), shift), _mm256_add_pd(scale, _mm256_mul_pd(shift, a)));
}

// `x` only gives the sign.
OVELLE_AVX2 Quad AtanFinishQuad(Quad x, Quad t, Quad high, Quad low) {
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

// A stretch's reductions first, then the rest: each half's chain is short enough for many
// quads to be under way at once, where one whole chain per quad would fill the scheduler with
// operations that wait.
__attribute__((target("avx2"))) void AtanInPlaceWide(double* values, int count) {
    constexpr int kStretch = 32; // quads
    Quad t[kStretch];
    Quad high[kStretch];
    Quad low[kStretch];
    const int quads = count / 4;
    for (int from = 0; from < quads; from += kStretch) {
        const int to = quads - from < kStretch ? quads : from + kStretch;
        for (int q = from; q < to; ++q) {
            AtanReduceQuad(_mm256_loadu_pd(values + 4 * q), t[q - from], high[q - from], low[q - from]);
        }
        for (int q = from; q < to; ++q) {
            const Quad x = _mm256_loadu_pd(values + 4 * q);
            _mm256_storeu_pd(values + 4 * q, AtanFinishQuad(x, t[q - from], high[q - from], low[q - from]));
        }
    }
    AtanInPlaceNarrow(values + 4 * quads, count - 4 * quads);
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

} // namespace OVELLE_PAIRS_NS
} // namespace EngineMath
