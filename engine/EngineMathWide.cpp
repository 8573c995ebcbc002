// The four-lane passes of EngineMath: the kernels of LaneKernels.h over a lane type of four
// doubles in an AVX2 register, compiled for AVX2 only here and chosen at run time, so the engine
// still runs on any x86-64. AVX2 without FMA rounds every operation as the other lane types do.

#include "engine/EngineMath.h"

#include <atomic>

#if defined(__x86_64__) && OVELLE_SSE2_PAIRS && defined(__GNUC__)
#define OVELLE_WIDE_LANES 1
#include <immintrin.h>
#endif

#if OVELLE_WIDE_LANES

namespace EngineMath
{
inline namespace OVELLE_PAIRS_NS
{

namespace
{

// Known before main, so the audio thread never waits on a first-use guard.
bool CpuHasAvx2()
{
    __builtin_cpu_init(); // may run before the library's own initialisation
    return __builtin_cpu_supports("avx2") != 0;
}
const bool kCpuHasAvx2 = CpuHasAvx2();
std::atomic<bool> allowWide{true};

} // namespace

bool WideLanes()
{
    return kCpuHasAvx2 && allowWide.load(std::memory_order_relaxed);
}

void AllowWideLanes(bool allowed)
{
    allowWide.store(allowed, std::memory_order_relaxed);
}

} // namespace OVELLE_PAIRS_NS
} // namespace EngineMath

// Everything defined from here to the matching pop is compiled for AVX2, and only called once
// WideLanes() said the CPU has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace EngineMath
{
inline namespace OVELLE_PAIRS_NS
{
namespace wide
{

// Four doubles side by side; masks are Quads with all bits set where a comparison holds.
struct Quad
{
    __m256d v;

    Quad() = default;
    Quad(__m256d x) : v(x) {}
    Quad(double x) : v(_mm256_set1_pd(x)) {}

    static Quad Load(const double* four) { return {_mm256_loadu_pd(four)}; }
    void Store(double* four) const { _mm256_storeu_pd(four, v); }
};

// Free functions rather than friends: the target region does not reach friends defined in a
// class.
inline Quad operator+(Quad a, Quad b)
{
    return {_mm256_add_pd(a.v, b.v)};
}
inline Quad operator-(Quad a, Quad b)
{
    return {_mm256_sub_pd(a.v, b.v)};
}
inline Quad operator*(Quad a, Quad b)
{
    return {_mm256_mul_pd(a.v, b.v)};
}
inline Quad operator/(Quad a, Quad b)
{
    return {_mm256_div_pd(a.v, b.v)};
}
inline Quad operator-(Quad a)
{
    return {_mm256_xor_pd(_mm256_set1_pd(-0.0), a.v)};
}

inline Quad Greater(Quad a, Quad b)
{
    return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)};
}
inline Quad GreaterEqual(Quad a, Quad b)
{
    return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)};
}
inline Quad LessEqual(Quad a, Quad b)
{
    return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)};
}
inline Quad And(Quad a, Quad b)
{
    return {_mm256_and_pd(a.v, b.v)};
}
inline Quad AndNot(Quad a, Quad b)
{
    return {_mm256_andnot_pd(a.v, b.v)};
}
inline bool AllOf(Quad mask)
{
    return _mm256_movemask_pd(mask.v) == 0xF;
}
inline Quad Select(Quad mask, Quad a, Quad b)
{
    return {_mm256_blendv_pd(b.v, a.v, mask.v)};
}
inline Quad KeepWhere(Quad mask, Quad a)
{
    return {_mm256_and_pd(mask.v, a.v)};
}
inline Quad Either(Quad a, Quad b)
{
    return {_mm256_or_pd(a.v, b.v)};
}
inline Quad Abs(Quad x)
{
    return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), x.v)};
}
inline Quad CopySign(Quad magnitude, Quad sign)
{
    const __m256d bit = _mm256_set1_pd(-0.0);
    return {_mm256_or_pd(_mm256_andnot_pd(bit, magnitude.v), _mm256_and_pd(bit, sign.v))};
}
// The low two bits of every lane's pattern, when they agree.
inline bool SharedLowTwoBits(Quad x, int& bits)
{
    const __m256i low = _mm256_and_si256(_mm256_castpd_si256(x.v), _mm256_set1_epi64x(3));
    const __m256i same = _mm256_cmpeq_epi64(low, _mm256_permute4x64_epi64(low, 0));
    bits = _mm_cvtsi128_si32(_mm256_castsi256_si128(low));
    return _mm256_movemask_pd(_mm256_castsi256_pd(same)) == 0xF;
}

} // namespace wide
} // namespace OVELLE_PAIRS_NS
} // namespace EngineMath

template <>
inline constexpr int kLanes<EngineMath::wide::Quad> = 4;

#define OVELLE_KERNELS_NS wide
#include "engine/LaneKernels.h"

namespace EngineMath
{
inline namespace OVELLE_PAIRS_NS
{

void SinInPlaceWide(double* values, int count)
{
    int k = 0;
    for (; k + 3 < count; k += 4)
    {
        wide::Quad result;
        if (wide::SinInOneQuarter(wide::Quad::Load(values + k), result)) [[likely]]
        {
            result.Store(values + k);
        }
        else
        {
            SinInPlaceNarrow(values + k, 4);
        }
    }
    SinInPlaceNarrow(values + k, count - k);
}

// A stretch's reductions first, then the rest: each half's chain is short enough for many
// quads to be under way at once, where one whole chain per quad would fill the scheduler with
// operations that wait.
void AtanInPlaceWide(double* values, int count)
{
    constexpr int kStretch = 32; // quads
    wide::AtanReduced<wide::Quad> reduced[kStretch];
    const int quads = count / 4;
    for (int from = 0; from < quads; from += kStretch)
    {
        const int to = quads - from < kStretch ? quads : from + kStretch;
        for (int q = from; q < to; ++q)
        {
            reduced[q - from] = wide::AtanReduce(wide::Quad::Load(values + 4 * q));
        }
        for (int q = from; q < to; ++q)
        {
            wide::AtanFinish(wide::Quad::Load(values + 4 * q), reduced[q - from]).Store(values + 4 * q);
        }
    }
    AtanInPlaceNarrow(values + 4 * quads, count - 4 * quads);
}

} // namespace OVELLE_PAIRS_NS
} // namespace EngineMath

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace EngineMath
{
inline namespace OVELLE_PAIRS_NS
{

void SinInPlaceWide(double* values, int count)
{
    SinInPlaceNarrow(values, count);
}

void AtanInPlaceWide(double* values, int count)
{
    AtanInPlaceNarrow(values, count);
}

bool WideLanes()
{
    return false;
}

void AllowWideLanes(bool /*allowed*/) {}

} // namespace OVELLE_PAIRS_NS
} // namespace EngineMath

#endif
