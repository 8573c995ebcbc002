#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(OVELLE_SCALAR_PAIRS)
#include <emmintrin.h>
#define OVELLE_SSE2_PAIRS 1
#endif

#if defined(__GNUC__)
#define OVELLE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define OVELLE_ALWAYS_INLINE inline
#endif

// Two doubles that go through the same operations side by side: the engine's two lines (or two
// channels) in the two lanes of an SSE2 register. Each lane does exactly the IEEE operation a
// scalar statement would, so the results are bit for bit those of the scalar code; only the
// number of instructions (and divisions) halves. Without SSE2 the same operations run on two
// plain doubles.
//
// A double converts to a Pair holding it in both lanes, so a formula reads the same for a double
// and a Pair. Masks are Pairs with all bits set in a lane where a comparison holds.
//
// Lane 0 is the first (left / line 0) value. The versions live in separate inline namespaces, so
// a test can build the plain one next to the SSE2 one; code built on Pair puts itself in
// OVELLE_PAIRS_NS too, so the two versions never meet under one name.
#if OVELLE_SSE2_PAIRS
#define OVELLE_PAIRS_NS sse2_pairs
inline namespace sse2_pairs
{

struct Pair
{
    __m128d v;

    Pair() = default;
    Pair(__m128d x) : v(x) {}
    Pair(double x) : v(_mm_set1_pd(x)) {}

    static Pair Of(double lane0, double lane1) { return {_mm_set_pd(lane1, lane0)}; }
    static Pair Both(double x) { return {_mm_set1_pd(x)}; }
    static Pair Load(const double* two) { return {_mm_loadu_pd(two)}; }
    void Store(double* two) const { _mm_storeu_pd(two, v); }
    double Lane0() const { return _mm_cvtsd_f64(v); }
    double Lane1() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    // Both lanes set to lane 0 / lane 1.
    Pair Spread0() const { return {_mm_unpacklo_pd(v, v)}; }
    Pair Spread1() const { return {_mm_unpackhi_pd(v, v)}; }

    friend Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
    friend Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
    friend Pair operator/(Pair a, Pair b) { return {_mm_div_pd(a.v, b.v)}; }
    // The sign bit flipped, as unary minus on a double does.
    friend Pair operator-(Pair a) { return {_mm_xor_pd(_mm_set1_pd(-0.0), a.v)}; }
};

inline Pair Greater(Pair a, Pair b)
{
    return {_mm_cmpgt_pd(a.v, b.v)};
}
inline Pair GreaterEqual(Pair a, Pair b)
{
    return {_mm_cmpge_pd(a.v, b.v)};
}
inline Pair LessEqual(Pair a, Pair b)
{
    return {_mm_cmple_pd(a.v, b.v)};
}
inline Pair Less(Pair a, Pair b)
{
    return {_mm_cmplt_pd(a.v, b.v)};
}
// Masks combined: both hold; `b` holds and `a` does not.
inline Pair And(Pair a, Pair b)
{
    return {_mm_and_pd(a.v, b.v)};
}
inline Pair AndNot(Pair a, Pair b)
{
    return {_mm_andnot_pd(a.v, b.v)};
}
// Bit 0 for lane 0, bit 1 for lane 1.
inline int MaskBits(Pair mask)
{
    return _mm_movemask_pd(mask.v);
}
inline bool AllOf(Pair mask)
{
    return MaskBits(mask) == 3;
}
// mask ? a : b, lane by lane.
inline Pair Select(Pair mask, Pair a, Pair b)
{
    return {_mm_or_pd(_mm_and_pd(mask.v, a.v), _mm_andnot_pd(mask.v, b.v))};
}
// mask ? a : +0.0, lane by lane.
inline Pair KeepWhere(Pair mask, Pair a)
{
    return {_mm_and_pd(mask.v, a.v)};
}
// The bits of both: the one value of two where the other is +0.0.
inline Pair Either(Pair a, Pair b)
{
    return {_mm_or_pd(a.v, b.v)};
}
// x < limit ? x : limit, and x > limit ? x : limit: a NaN x gives the limit, as std::min(limit, x)
// and std::max(limit, x) do.
inline Pair MinWith(Pair x, Pair limit)
{
    return {_mm_min_pd(x.v, limit.v)};
}
inline Pair MaxWith(Pair x, Pair limit)
{
    return {_mm_max_pd(x.v, limit.v)};
}
inline Pair Abs(Pair x)
{
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), x.v)};
}
inline Pair Negate(Pair x)
{
    return -x;
}
// The magnitude of `magnitude` with the sign bit of `sign`.
inline Pair CopySign(Pair magnitude, Pair sign)
{
    const __m128d bit = _mm_set1_pd(-0.0);
    return {_mm_or_pd(_mm_andnot_pd(bit, magnitude.v), _mm_and_pd(bit, sign.v))};
}
// Truncation toward zero; both lanes must lie strictly inside the int32 range.
inline void Truncate(Pair x, int32_t& lane0, int32_t& lane1, Pair& whole)
{
    const __m128i n = _mm_cvttpd_epi32(x.v);
    lane0 = _mm_cvtsi128_si32(n);
    lane1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(n, 1));
    whole = {_mm_cvtepi32_pd(n)};
}
inline Pair Whole(Pair x)
{
    return {_mm_cvtepi32_pd(_mm_cvttpd_epi32(x.v))};
}
// The low 32 bits of each lane's bit pattern.
inline void LowWords(Pair x, int32_t& lane0, int32_t& lane1)
{
    const __m128i bits = _mm_castpd_si128(x.v);
    lane0 = _mm_cvtsi128_si32(bits);
    lane1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bits, 2));
}

} // namespace sse2_pairs
#else
#define OVELLE_PAIRS_NS scalar_pairs
inline namespace scalar_pairs
{

struct Pair
{
    double a;
    double b;

    Pair() = default;
    Pair(double x) : a(x), b(x) {}
    Pair(double lane0, double lane1) : a(lane0), b(lane1) {}

    static Pair Of(double lane0, double lane1) { return {lane0, lane1}; }
    static Pair Both(double x) { return {x, x}; }
    static Pair Load(const double* two) { return {two[0], two[1]}; }
    void Store(double* two) const
    {
        two[0] = a;
        two[1] = b;
    }
    double Lane0() const { return a; }
    double Lane1() const { return b; }
    Pair Spread0() const { return {a, a}; }
    Pair Spread1() const { return {b, b}; }

    friend Pair operator+(Pair x, Pair y) { return {x.a + y.a, x.b + y.b}; }
    friend Pair operator-(Pair x, Pair y) { return {x.a - y.a, x.b - y.b}; }
    friend Pair operator*(Pair x, Pair y) { return {x.a * y.a, x.b * y.b}; }
    friend Pair operator/(Pair x, Pair y) { return {x.a / y.a, x.b / y.b}; }
    friend Pair operator-(Pair x) { return {-x.a, -x.b}; }
};

namespace detail
{
inline double MaskOf(bool holds)
{
    const uint64_t bits = holds ? ~uint64_t{0} : 0;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    return m;
}
inline uint64_t BitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
inline double OfBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
} // namespace detail

inline Pair Greater(Pair x, Pair y)
{
    return {detail::MaskOf(x.a > y.a), detail::MaskOf(x.b > y.b)};
}
inline Pair GreaterEqual(Pair x, Pair y)
{
    return {detail::MaskOf(x.a >= y.a), detail::MaskOf(x.b >= y.b)};
}
inline Pair LessEqual(Pair x, Pair y)
{
    return {detail::MaskOf(x.a <= y.a), detail::MaskOf(x.b <= y.b)};
}
inline Pair Less(Pair x, Pair y)
{
    return {detail::MaskOf(x.a < y.a), detail::MaskOf(x.b < y.b)};
}
inline Pair And(Pair x, Pair y)
{
    return {detail::OfBits(detail::BitsOf(x.a) & detail::BitsOf(y.a)),
            detail::OfBits(detail::BitsOf(x.b) & detail::BitsOf(y.b))};
}
inline Pair AndNot(Pair x, Pair y)
{
    return {detail::OfBits(~detail::BitsOf(x.a) & detail::BitsOf(y.a)),
            detail::OfBits(~detail::BitsOf(x.b) & detail::BitsOf(y.b))};
}
inline Pair Select(Pair mask, Pair x, Pair y)
{
    return {detail::BitsOf(mask.a) != 0 ? x.a : y.a, detail::BitsOf(mask.b) != 0 ? x.b : y.b};
}
inline Pair KeepWhere(Pair mask, Pair x)
{
    return Select(mask, x, Pair::Both(0.0));
}
inline Pair Either(Pair x, Pair y)
{
    return {detail::OfBits(detail::BitsOf(x.a) | detail::BitsOf(y.a)),
            detail::OfBits(detail::BitsOf(x.b) | detail::BitsOf(y.b))};
}
inline int MaskBits(Pair mask)
{
    return (detail::BitsOf(mask.a) != 0 ? 1 : 0) | (detail::BitsOf(mask.b) != 0 ? 2 : 0);
}
inline bool AllOf(Pair mask)
{
    return MaskBits(mask) == 3;
}
inline Pair MinWith(Pair x, Pair limit)
{
    return {x.a < limit.a ? x.a : limit.a, x.b < limit.b ? x.b : limit.b};
}
inline Pair MaxWith(Pair x, Pair limit)
{
    return {x.a > limit.a ? x.a : limit.a, x.b > limit.b ? x.b : limit.b};
}
inline Pair Abs(Pair x)
{
    constexpr uint64_t kSign = uint64_t{1} << 63;
    return {detail::OfBits(detail::BitsOf(x.a) & ~kSign), detail::OfBits(detail::BitsOf(x.b) & ~kSign)};
}
inline Pair Negate(Pair x)
{
    return -x;
}
inline Pair CopySign(Pair magnitude, Pair sign)
{
    constexpr uint64_t kSign = uint64_t{1} << 63;
    const auto one = [](double m, double s)
    { return detail::OfBits((detail::BitsOf(m) & ~kSign) | (detail::BitsOf(s) & kSign)); };
    return {one(magnitude.a, sign.a), one(magnitude.b, sign.b)};
}
inline void Truncate(Pair x, int32_t& lane0, int32_t& lane1, Pair& whole)
{
    lane0 = static_cast<int32_t>(x.a);
    lane1 = static_cast<int32_t>(x.b);
    whole = {static_cast<double>(lane0), static_cast<double>(lane1)};
}
inline Pair Whole(Pair x)
{
    return {static_cast<double>(static_cast<int32_t>(x.a)), static_cast<double>(static_cast<int32_t>(x.b))};
}
inline void LowWords(Pair x, int32_t& lane0, int32_t& lane1)
{
    lane0 = static_cast<int32_t>(static_cast<uint32_t>(detail::BitsOf(x.a)));
    lane1 = static_cast<int32_t>(static_cast<uint32_t>(detail::BitsOf(x.b)));
}

} // namespace scalar_pairs
#endif

inline namespace OVELLE_PAIRS_NS
{

// The lane count, for loops that step through an array a lane type at a time.
template <class V>
inline constexpr int kLanes = 1;
template <>
inline constexpr int kLanes<Pair> = 2;

// The low two bits of both lanes' patterns, when they agree.
inline bool SharedLowTwoBits(Pair x, int& bits)
{
    int32_t lane0 = 0;
    int32_t lane1 = 0;
    LowWords(x, lane0, lane1);
    bits = lane0 & 3;
    return (lane0 & 3) == (lane1 & 3);
}

// f of each lane.
template <class F>
OVELLE_ALWAYS_INLINE Pair EachLane(Pair x, F f)
{
    return Pair::Of(f(x.Lane0()), f(x.Lane1()));
}

OVELLE_ALWAYS_INLINE Pair LoadLanes(const double* values, Pair*)
{
    return Pair::Load(values);
}
OVELLE_ALWAYS_INLINE void StoreLanes(Pair x, double* values)
{
    x.Store(values);
}

} // namespace OVELLE_PAIRS_NS

// The same operations on a double, one lane: masks are bools. Code written over a lane type
// runs on a plain double through these.
inline bool Greater(double a, double b)
{
    return a > b;
}
inline bool GreaterEqual(double a, double b)
{
    return a >= b;
}
inline bool LessEqual(double a, double b)
{
    return a <= b;
}
inline bool Less(double a, double b)
{
    return a < b;
}
inline bool And(bool a, bool b)
{
    return a && b;
}
inline bool AndNot(bool a, bool b)
{
    return !a && b;
}
inline bool AllOf(bool mask)
{
    return mask;
}
inline int MaskBits(bool mask)
{
    return mask ? 1 : 0;
}
inline double Select(bool mask, double a, double b)
{
    return mask ? a : b;
}
inline double KeepWhere(bool mask, double a)
{
    return mask ? a : 0.0;
}
inline double Either(double a, double b)
{
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    x |= y;
    double result = 0.0;
    std::memcpy(&result, &x, sizeof result);
    return result;
}
inline double MinWith(double x, double limit)
{
    return x < limit ? x : limit;
}
inline double MaxWith(double x, double limit)
{
    return x > limit ? x : limit;
}
inline double Abs(double x)
{
    return std::fabs(x);
}
inline double CopySign(double magnitude, double sign)
{
    return std::copysign(magnitude, sign);
}
// Truncation toward zero through an int32; x must lie strictly inside the int32 range.
inline double Whole(double x)
{
    return static_cast<double>(static_cast<int32_t>(x));
}
inline bool SharedLowTwoBits(double x, int& bits)
{
    uint64_t pattern = 0;
    std::memcpy(&pattern, &x, sizeof pattern);
    bits = static_cast<int>(pattern & 3);
    return true;
}
template <class F>
OVELLE_ALWAYS_INLINE double EachLane(double x, F f)
{
    return f(x);
}
OVELLE_ALWAYS_INLINE double LoadLanes(const double* values, double*)
{
    return *values;
}
OVELLE_ALWAYS_INLINE void StoreLanes(double x, double* values)
{
    *values = x;
}

// Lanes whose value is neither infinite nor NaN (x - x is 0 only for those).
inline int FiniteBits(Pair x)
{
    const Pair d = x - x;
    return MaskBits(LessEqual(Abs(d), Pair::Both(0.0)));
}
