#pragma once

// The constants of the engine's sine, cosine and arctangent, each defined here and nowhere else.
// The polynomials are Chebyshev fits in 60-digit arithmetic rounded to double, made by
// scripts/derive_math_constants.py, which also prints each fit's relative error. With the
// reductions below, Sin (for |x| <= kSinReducedLimit) and Atan (for every double) stay within
// 1 ulp of the correctly rounded result.

namespace EngineMath
{

// sin(x) = x + x z S(z), z = x^2, for |x| <= 0.788 (a little past pi/4: the reduction's nearest
// multiple of pi/2 may be one off at a half). S has degree 6; the fit's relative error is
// 6.4e-18.
inline constexpr double kSinS[7] = {
    -0.16666666666666666,    0.008333333333333331,  -0.00019841269841264905, 2.755731921921477e-06,
    -2.5052106189380247e-08, 1.605852481526349e-10, -7.58629737773968e-13,
};

// cos(x) = 1 - z/2 + z^2 C(z), z = x^2, for |x| <= 0.788. C has degree 5; relative error
// 1.3e-18.
inline constexpr double kCosC[6] = {
    0.041666666666666664,   -0.0013888888888887348, 2.480158729869015e-05,
    -2.755731723267651e-07, 2.087613815596379e-09,  -1.1382049885093386e-11,
};

// atan(t) = t - t z P(z), z = t^2, for |t| <= 0.4375 (the largest reduced argument). P has
// degree 11; relative error 3.8e-18.
inline constexpr double kAtanP[12] = {
    0.3333333333333333,  -0.1999999999999941,  0.14285714285566806,  -0.11111111096645038,
    0.09090908355602592, -0.07692285554889286, 0.06666241923359964,  -0.05876946456755061,
    0.05216679739313656, -0.04492259293193656, 0.033128134256069586, -0.014773184616983806,
};

// The sine's reduction: x = k pi/2 + r with k the nearest whole number to x 2/pi. pi/2 comes in
// three parts; the first two have 33 significant bits, so their products with a k below 2^20
// are exact, and r = hi + lo is carried to about 2^-100 of x.
inline constexpr double kTwoOverPi = 0.6366197723675814;
inline constexpr double kHalfPi1 = 1.5707963267341256;
inline constexpr double kHalfPi2 = 6.077100506303966e-11;
inline constexpr double kHalfPi3 = 2.0222662487959506e-21;
// 1.5 x 2^52: adding it rounds any |q| < 2^51 to a whole number (to nearest, ties to even), which
// then sits in the low bits of the sum's pattern; subtracting it again gives that number.
inline constexpr double kRoundMagic = 6755399441055744.0;
// Beyond this k no longer fits 20 bits; such arguments (and infinities, NaN) go to the library.
inline constexpr double kSinReducedLimit = 1.0e6;
// Below this x^3/6 is under a quarter ulp of x: sin(x) rounds to x.
inline constexpr double kSinTiny = 0x1p-26;

// The arctangent's reduction: |x| falls in one of five ranges, split at these edges, and becomes
// t = (scale |x| - shift) / (scale + shift |x|), the tangent of its angle from a point c whose
// arctangent is known: (x - c) / (1 + c x) scaled to keep the numerator exact, and -1/x for
// c = infinity. atan(c) is carried as a double (high) and the rest (low).
inline constexpr double kAtanEdge1 = 0.4375;
inline constexpr double kAtanEdge2 = 0.6875;
inline constexpr double kAtanEdge3 = 1.1875;
inline constexpr double kAtanEdge4 = 2.4375;
struct AtanPoint
{
    double scale;
    double shift;
    double high;
    double low;
};
inline constexpr AtanPoint kAtanPoints[5] = {
    {1.0, 0.0, 0.0, 0.0},                                   // c = 0
    {2.0, 1.0, 0.4636476090008061, 2.2698777452961687e-17}, // c = 1/2
    {1.0, 1.0, 0.7853981633974483, 3.061616997868383e-17},  // c = 1
    {2.0, 3.0, 0.982793723247329, 1.3903311031230998e-17},  // c = 3/2
    {0.0, 1.0, 1.5707963267948966, 6.123233995736766e-17},  // c = infinity
};
// Above this atan(x) rounds to pi/2, and -1/x stays well clear of underflow.
inline constexpr double kAtanLarge = 0x1p66;

} // namespace EngineMath
