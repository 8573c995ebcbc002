#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(OVELLE_SCALAR_PAIRS)
#include <emmintrin.h>
#define OVELLE_SSE2_PAIRS 1
#endif

// Two doubles that go through the same operations side by side: the engine's two lines (or two
// channels) in the two lanes of an SSE2 register. Each lane does exactly the IEEE operation a
// scalar statement would, so the results are bit for bit those of the scalar code; only the
// number of instructions (and divisions) halves. Without SSE2 the same operations run on two
// plain doubles.
//
// Lane 0 is the first (left / line 0) value. The versions live in separate inline namespaces, so
// a test can build the plain one next to the SSE2 one.
// Code built on Pair puts itself in OVELLE_PAIRS_NS too, so the two versions never meet under
// one name.
#if OVELLE_SSE2_PAIRS
#define OVELLE_PAIRS_NS sse2_pairs
inline namespace sse2_pairs {

struct Pair {
    __m128d v;

    static Pair Of(double lane0, double lane1) { return {_mm_set_pd(lane1, lane0)}; }
    static Pair Both(double x) { return {_mm_set1_pd(x)}; }
    static Pair Load(const double* two) { return {_mm_loadu_pd(two)}; }
    static Pair LoadAligned(const double* two) { return {_mm_load_pd(two)}; } // 16-byte aligned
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
};

// Masks: all bits set in a lane where the comparison holds.
inline Pair Greater(Pair a, Pair b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline Pair GreaterEqual(Pair a, Pair b) { return {_mm_cmpge_pd(a.v, b.v)}; }
inline Pair LessEqual(Pair a, Pair b) { return {_mm_cmple_pd(a.v, b.v)}; }
inline Pair Less(Pair a, Pair b) { return {_mm_cmplt_pd(a.v, b.v)}; }
// mask ? a : b, lane by lane.
inline Pair Select(Pair mask, Pair a, Pair b) {
    return {_mm_or_pd(_mm_and_pd(mask.v, a.v), _mm_andnot_pd(mask.v, b.v))};
}
// mask ? a : +0.0, lane by lane.
inline Pair KeepWhere(Pair mask, Pair a) { return {_mm_and_pd(mask.v, a.v)}; }
// Bit 0 for lane 0, bit 1 for lane 1.
inline int MaskBits(Pair mask) { return _mm_movemask_pd(mask.v); }
// x < limit ? x : limit, and x > limit ? x : limit: a NaN x gives the limit, as std::min(limit, x)
// and std::max(limit, x) do.
inline Pair MinWith(Pair x, Pair limit) { return {_mm_min_pd(x.v, limit.v)}; }
inline Pair MaxWith(Pair x, Pair limit) { return {_mm_max_pd(x.v, limit.v)}; }
inline Pair Abs(Pair x) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), x.v)}; }
// The sign bit flipped, as unary minus does.
inline Pair Negate(Pair x) { return {_mm_xor_pd(_mm_set1_pd(-0.0), x.v)}; }
// The magnitude of `magnitude` with the sign bit of `sign`.
inline Pair CopySign(Pair magnitude, Pair sign) {
    const __m128d bit = _mm_set1_pd(-0.0);
    return {_mm_or_pd(_mm_andnot_pd(bit, magnitude.v), _mm_and_pd(bit, sign.v))};
}
// Truncation toward zero; both lanes must lie strictly inside the int32 range.
inline void Truncate(Pair x, int32_t& lane0, int32_t& lane1, Pair& whole) {
    const __m128i n = _mm_cvttpd_epi32(x.v);
    lane0 = _mm_cvtsi128_si32(n);
    lane1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(n, 1));
    whole = {_mm_cvtepi32_pd(n)};
}
// The low 32 bits of each lane's bit pattern.
inline void LowWords(Pair x, int32_t& lane0, int32_t& lane1) {
    const __m128i bits = _mm_castpd_si128(x.v);
    lane0 = _mm_cvtsi128_si32(bits);
    lane1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bits, 2));
}

} // namespace sse2_pairs
#else
#define OVELLE_PAIRS_NS scalar_pairs
inline namespace scalar_pairs {

struct Pair {
    double a;
    double b;

    static Pair Of(double lane0, double lane1) { return {lane0, lane1}; }
    static Pair Both(double x) { return {x, x}; }
    static Pair Load(const double* two) { return {two[0], two[1]}; }
    static Pair LoadAligned(const double* two) { return {two[0], two[1]}; }
    void Store(double* two) const {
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
};

namespace detail {
inline double MaskOf(bool holds) {
    const uint64_t bits = holds ? ~uint64_t{0} : 0;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    return m;
}
inline uint64_t BitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
inline double OfBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
} // namespace detail

inline Pair Greater(Pair x, Pair y) { return {detail::MaskOf(x.a > y.a), detail::MaskOf(x.b > y.b)}; }
inline Pair GreaterEqual(Pair x, Pair y) {
    return {detail::MaskOf(x.a >= y.a), detail::MaskOf(x.b >= y.b)};
}
inline Pair LessEqual(Pair x, Pair y) { return {detail::MaskOf(x.a <= y.a), detail::MaskOf(x.b <= y.b)}; }
inline Pair Less(Pair x, Pair y) { return {detail::MaskOf(x.a < y.a), detail::MaskOf(x.b < y.b)}; }
inline Pair Select(Pair mask, Pair x, Pair y) {
    return {detail::BitsOf(mask.a) != 0 ? x.a : y.a, detail::BitsOf(mask.b) != 0 ? x.b : y.b};
}
inline Pair KeepWhere(Pair mask, Pair x) { return Select(mask, x, Pair::Both(0.0)); }
inline int MaskBits(Pair mask) {
    return (detail::BitsOf(mask.a) != 0 ? 1 : 0) | (detail::BitsOf(mask.b) != 0 ? 2 : 0);
}
inline Pair MinWith(Pair x, Pair limit) { return {x.a < limit.a ? x.a : limit.a, x.b < limit.b ? x.b : limit.b}; }
inline Pair MaxWith(Pair x, Pair limit) { return {x.a > limit.a ? x.a : limit.a, x.b > limit.b ? x.b : limit.b}; }
inline Pair Abs(Pair x) {
    constexpr uint64_t kSign = uint64_t{1} << 63;
    return {detail::OfBits(detail::BitsOf(x.a) & ~kSign), detail::OfBits(detail::BitsOf(x.b) & ~kSign)};
}
inline Pair Negate(Pair x) { return {-x.a, -x.b}; }
inline Pair CopySign(Pair magnitude, Pair sign) {
    constexpr uint64_t kSign = uint64_t{1} << 63;
    const auto one = [](double m, double s) {
        return detail::OfBits((detail::BitsOf(m) & ~kSign) | (detail::BitsOf(s) & kSign));
    };
    return {one(magnitude.a, sign.a), one(magnitude.b, sign.b)};
}
inline void Truncate(Pair x, int32_t& lane0, int32_t& lane1, Pair& whole) {
    lane0 = static_cast<int32_t>(x.a);
    lane1 = static_cast<int32_t>(x.b);
    whole = {static_cast<double>(lane0), static_cast<double>(lane1)};
}
inline void LowWords(Pair x, int32_t& lane0, int32_t& lane1) {
    lane0 = static_cast<int32_t>(static_cast<uint32_t>(detail::BitsOf(x.a)));
    lane1 = static_cast<int32_t>(static_cast<uint32_t>(detail::BitsOf(x.b)));
}

} // namespace scalar_pairs
#endif

// Lanes whose value is neither infinite nor NaN (x - x is 0 only for those).
inline int FiniteBits(Pair x) {
    const Pair d = x - x;
    return MaskBits(LessEqual(Abs(d), Pair::Both(0.0)));
}
