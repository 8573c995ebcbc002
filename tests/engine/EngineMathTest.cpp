// The engine's own sine and arctangent against the C library's, over the ranges the engine uses,
// plus the edge values, oddness and monotonicity, and the two-lane forms against the scalar ones.

#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;

// Position on the line of doubles, so that neighbours differ by 1 (across zero as well).
int64_t Ordinal(double x)
{
    int64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
}

int64_t UlpDistance(double a, double b)
{
    const int64_t d = Ordinal(a) - Ordinal(b);
    return d < 0 ? -d : d;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Steps the engine's LFOs make: 2 pi / (rate / hz) for rates and frequencies at the extremes.
const double kIncrements[] = {kTwoPi / (192000.0 * 8 / 0.01), kTwoPi / (44100.0 / 1.0), kTwoPi / (44100.0 / 20.0),
                              kTwoPi / (8000.0 / 200.0)};

TEST(EngineMath, SinWithinOneUlpOverTheLfoPhases)
{
    std::vector<double> points;
    // A dense even sweep of [0, 2 pi + the largest step].
    const double end = kTwoPi + kIncrements[3];
    for (int i = 0; i <= 2000000; ++i)
        points.push_back(end * i / 2000000.0);
    // The phases an LFO really runs through: repeated addition of its step.
    for (double step : kIncrements)
    {
        double phase = 0.0;
        for (int i = 0; i < 200000 && phase <= end; ++i, phase += step)
            points.push_back(phase);
    }
    // Around the quadrant edges, where the reduction cancels most.
    for (int q = 1; q <= 4; ++q)
    {
        double x = q * (kTwoPi / 4);
        for (int i = 0; i < 2000; ++i)
            x = std::nextafter(x, -kInf);
        for (int i = 0; i < 4000; ++i, x = std::nextafter(x, kInf))
            points.push_back(x);
    }
    // Small phases down to the tiny-argument shortcut and below.
    for (double x = 1e-300; x < 1.0; x *= 1.37)
        points.push_back(x);

    int64_t worst = 0;
    double worstAt = 0.0;
    for (double x : points)
    {
        const int64_t d = UlpDistance(EngineMath::Sin(x), std::sin(x));
        if (d > worst)
        {
            worst = d;
            worstAt = x;
        }
    }
    EXPECT_LE(worst, 1) << "at " << worstAt;
}

TEST(EngineMath, SinEdgeValues)
{
    // Exact results: sin(0) keeps its sign; a tiny x is its own sine.
    EXPECT_TRUE(SameBits(0.0, EngineMath::Sin(0.0)));
    EXPECT_TRUE(SameBits(-0.0, EngineMath::Sin(-0.0)));
    EXPECT_EQ(1e-10, EngineMath::Sin(1e-10));
    EXPECT_EQ(1.0, EngineMath::Sin(kTwoPi / 4));
    EXPECT_EQ(-1.0, EngineMath::Sin(3 * kTwoPi / 4));
    // The doubles nearest pi and 2 pi: the sine is the distance to the true multiple.
    EXPECT_LE(UlpDistance(1.2246467991473532e-16, EngineMath::Sin(3.141592653589793)), 1);
    EXPECT_LE(UlpDistance(-2.4492935982947064e-16, EngineMath::Sin(kTwoPi)), 1);
    // Negative arguments (never an LFO phase, but defined): an odd function.
    for (double x : {0.3, 1.9, 4.4, 6.2})
        EXPECT_TRUE(SameBits(-EngineMath::Sin(x), EngineMath::Sin(-x))) << x;
    // Beyond the reduction's range, and non-finite input, the library answers.
    EXPECT_EQ(std::sin(3.0e6), EngineMath::Sin(3.0e6));
    EXPECT_TRUE(std::isnan(EngineMath::Sin(kNaN)));
    EXPECT_TRUE(std::isnan(EngineMath::Sin(kInf)));
}

// Doubles of every kind: random bit patterns (all exponents), numbers of a few units, and
// numbers around the reduction's range edges.
std::vector<double> AtanPoints()
{
    std::vector<double> points;
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000000; ++i)
    {
        const uint64_t bits = random();
        double x = 0.0;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x))
            points.push_back(x);
    }
    std::uniform_real_distribution<double> near(-4.0, 4.0);
    for (int i = 0; i < 1000000; ++i)
        points.push_back(near(random));
    for (double edge : {0.4375, 0.6875, 1.1875, 2.4375, 0x1p66, 0x1p-26})
    {
        double x = edge;
        for (int i = 0; i < 1000; ++i)
            x = std::nextafter(x, 0.0);
        for (int i = 0; i < 2000; ++i, x = std::nextafter(x, kInf))
        {
            points.push_back(x);
            points.push_back(-x);
        }
    }
    return points;
}

TEST(EngineMath, AtanWithinOneUlpOddAndMonotonic)
{
    const std::vector<double> points = AtanPoints();
    int64_t worst = 0;
    double worstAt = 0.0;
    int odd = 0;
    for (double x : points)
    {
        const double y = EngineMath::Atan(x);
        const int64_t d = UlpDistance(y, std::atan(x));
        if (d > worst)
        {
            worst = d;
            worstAt = x;
        }
        if (!SameBits(-y, EngineMath::Atan(-x)))
            ++odd;
    }
    EXPECT_LE(worst, 1) << "at " << worstAt;
    EXPECT_EQ(0, odd);

    // Monotonic: runs of neighbouring doubles across every range edge, and a sweep over the
    // whole positive axis.
    int falls = 0;
    for (double edge : {0.4375, 0.6875, 1.1875, 2.4375, 0x1p66})
    {
        double x = edge;
        for (int i = 0; i < 20000; ++i)
            x = std::nextafter(x, 0.0);
        double last = EngineMath::Atan(x);
        for (int i = 0; i < 40000; ++i)
        {
            x = std::nextafter(x, kInf);
            const double y = EngineMath::Atan(x);
            if (y < last)
                ++falls;
            last = y;
        }
    }
    double last = 0.0;
    for (double x = 1e-300; x < 1e300; x *= 1.0001)
    {
        const double y = EngineMath::Atan(x);
        if (y < last)
            ++falls;
        last = y;
    }
    EXPECT_EQ(0, falls);
}

TEST(EngineMath, AtanEdgeValues)
{
    const double halfPi = 1.5707963267948966;
    EXPECT_EQ(halfPi, EngineMath::Atan(kInf));
    EXPECT_EQ(-halfPi, EngineMath::Atan(-kInf));
    EXPECT_EQ(halfPi, EngineMath::Atan(std::numeric_limits<double>::max()));
    EXPECT_TRUE(std::isnan(EngineMath::Atan(kNaN)));
    EXPECT_TRUE(SameBits(0.0, EngineMath::Atan(0.0)));
    EXPECT_TRUE(SameBits(-0.0, EngineMath::Atan(-0.0)));
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(tiny, EngineMath::Atan(tiny));
    EXPECT_EQ(1e-20, EngineMath::Atan(1e-20));
    // The reduction's own points: atan(1) = pi / 4 rounded, the distortion's unit drive.
    EXPECT_EQ(0.7853981633974483, EngineMath::Atan(1.0));
    EXPECT_LE(UlpDistance(0.4636476090008061, EngineMath::Atan(0.5)), 1);
    EXPECT_LE(UlpDistance(0.982793723247329, EngineMath::Atan(1.5)), 1);
}

// The two-lane forms give each lane exactly what the scalar form gives it: random bit patterns
// (NaN and infinities included) for the arctangent; LFO-like phases, lanes in different
// quarters, and the shortcut and library cases for the sine.
TEST(EngineMath, PairsAgreeWithScalarToTheLastBit)
{
    std::mt19937_64 random(11);
    int mismatches = 0;
    const auto check = [&](double scalar0, double scalar1, Pair both)
    {
        if (!SameBits(scalar0, both.Lane0()) || !SameBits(scalar1, both.Lane1()))
            ++mismatches;
    };
    for (int i = 0; i < 500000; ++i)
    {
        double x[2];
        for (double& v : x)
        {
            const uint64_t bits = random();
            std::memcpy(&v, &bits, sizeof v);
            if (i % 2 == 1)
                v = std::ldexp(static_cast<double>(bits >> 11) * 0x1p-53 - 0.5, static_cast<int>(bits % 8) - 3);
        }
        check(EngineMath::Atan(x[0]), EngineMath::Atan(x[1]), EngineMath::Atan(Pair::Of(x[0], x[1])));
    }
    std::uniform_real_distribution<double> phase(0.0, kTwoPi + 0.2);
    for (int i = 0; i < 500000; ++i)
    {
        double a = phase(random);
        double b = i % 3 == 0 ? phase(random) : a + kIncrements[i % 4];
        if (i % 1000 == 1)
            b = 1e-12;
        if (i % 1000 == 2)
            a = 5.0e6;
        if (i % 1000 == 3)
            b = kNaN;
        check(EngineMath::Sin(a), EngineMath::Sin(b), EngineMath::Sin(Pair::Of(a, b)));
    }
    EXPECT_EQ(0, mismatches);

    // In place, odd and even counts.
    for (int count : {0, 1, 2, 7, 64})
    {
        std::vector<double> values(static_cast<std::size_t>(count));
        for (double& v : values)
            v = phase(random);
        std::vector<double> expected = values;
        for (double& v : expected)
            v = EngineMath::Sin(v);
        EngineMath::SinInPlace(values.data(), count);
        EXPECT_EQ(expected, values) << count; // finite values: equal means the same bits
    }
}

// The four-lane passes (where the CPU has them) give the same bits as the two-lane ones: random
// bit patterns and mixed magnitudes for the arctangent; LFO phase runs crossing quarter and wrap
// points, with tiny, huge and NaN values dropped in, for the sine; every count's tail.
TEST(EngineMath, WidePassesAgreeWithNarrowToTheLastBit)
{
    if (!EngineMath::WideLanes())
    {
        GTEST_SKIP() << "no four-lane passes on this CPU";
    }
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> phase(0.0, kTwoPi + 0.2);
    const auto sameArrays = [](const std::vector<double>& a, const std::vector<double>& b)
    { return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0; };
    for (int round = 0; round < 400; ++round)
    {
        const int count = 1 + round % 131;
        std::vector<double> atanIn(static_cast<std::size_t>(count));
        std::vector<double> sinIn(static_cast<std::size_t>(count));
        double p = phase(random);
        const double step = round % 2 == 0 ? kIncrements[round % 4] : 0.05;
        for (int k = 0; k < count; ++k)
        {
            const uint64_t bits = random();
            double& a = atanIn[static_cast<std::size_t>(k)];
            std::memcpy(&a, &bits, sizeof a);
            if (k % 3 != 0)
                a = std::ldexp(static_cast<double>(bits >> 11) * 0x1p-53 - 0.5, static_cast<int>(bits % 12) - 4);
            if (k % 17 == 5)
                a = k % 2 == 0 ? kInf : -kInf;
            p = p > kTwoPi ? 0.0 : p + step;
            sinIn[static_cast<std::size_t>(k)] = p;
        }
        if (round % 5 == 1)
            sinIn[static_cast<std::size_t>(count / 2)] = 1e-12;
        if (round % 5 == 2)
            sinIn[static_cast<std::size_t>(count / 2)] = -5.0e6;
        if (round % 5 == 3)
            sinIn[static_cast<std::size_t>(count / 2)] = kNaN;

        std::vector<double> narrow = atanIn;
        std::vector<double> wide = atanIn;
        EngineMath::AtanInPlaceNarrow(narrow.data(), count);
        EngineMath::AtanInPlaceWide(wide.data(), count);
        EXPECT_TRUE(sameArrays(narrow, wide)) << "atan, round " << round;

        narrow = sinIn;
        wide = sinIn;
        EngineMath::SinInPlaceNarrow(narrow.data(), count);
        EngineMath::SinInPlaceWide(wide.data(), count);
        EXPECT_TRUE(sameArrays(narrow, wide)) << "sin, round " << round;
    }
}

} // namespace
