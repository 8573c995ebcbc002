// The plain two-double Pair (what a build without SSE2 uses), built here next to the SSE2 one:
// the same lane semantics and, through it, the same bits from the two-lane sine and arctangent.
#define OVELLE_SCALAR_PAIRS 1

#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ScalarPair, LaneOperationsMatchTheSse2Meaning)
{
    const Pair x = Pair::Of(kNaN, -2.5);
    // A NaN lane gives the limit, as std::min(limit, x) / std::max(limit, x) do.
    EXPECT_EQ(1.0, MinWith(x, Pair::Both(1.0)).Lane0());
    EXPECT_EQ(-2.5, MinWith(x, Pair::Both(1.0)).Lane1());
    EXPECT_EQ(0.5, MaxWith(x, Pair::Both(0.5)).Lane0());
    EXPECT_EQ(0.5, MaxWith(x, Pair::Both(0.5)).Lane1());
    EXPECT_EQ(2, MaskBits(Less(x, Pair::Both(0.0))));
    EXPECT_EQ(2, FiniteBits(Pair::Of(kInf, 3.0)));
    const Pair chosen = Select(Greater(Pair::Of(1.0, 0.0), Pair::Both(0.5)), Pair::Both(7.0), Pair::Both(9.0));
    EXPECT_EQ(7.0, chosen.Lane0());
    EXPECT_EQ(9.0, chosen.Lane1());
    EXPECT_TRUE(SameBits(0.0, KeepWhere(Less(x, Pair::Both(0.0)), x).Lane0()));
    EXPECT_TRUE(SameBits(-0.0, Negate(Pair::Both(0.0)).Lane1()));
    EXPECT_TRUE(SameBits(-3.0, CopySign(Pair::Both(3.0), Pair::Of(-0.0, 1.0)).Lane0()));
    int32_t a = 0;
    int32_t b = 0;
    Pair whole;
    Truncate(Pair::Of(-2.7, 2.7), a, b, whole);
    EXPECT_EQ(-2, a);
    EXPECT_EQ(2, b);
    EXPECT_EQ(-2.0, whole.Lane0());
    EXPECT_EQ(2.0, Abs(Pair::Of(1.0, -2.0)).Lane1());
    // 1.5 x 2^52 + k keeps k in its low word, negative k included.
    LowWords(Pair::Of(6755399441055744.0 + 5.0, 6755399441055744.0 - 3.0), a, b);
    EXPECT_EQ(5, a);
    EXPECT_EQ(-3, b);
}

TEST(ScalarPair, SineAndArctangentAgreeWithScalar)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> value(-4.0, 7.0);
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const double a = value(random);
        const double b = i % 2 == 0 ? value(random) : a + 1e-4;
        const Pair s = EngineMath::Sin(Pair::Of(a, b));
        const Pair t = EngineMath::Atan(Pair::Of(a * 1e3, b));
        if (!SameBits(EngineMath::Sin(a), s.Lane0()) || !SameBits(EngineMath::Sin(b), s.Lane1()) ||
            !SameBits(EngineMath::Atan(a * 1e3), t.Lane0()) || !SameBits(EngineMath::Atan(b), t.Lane1()))
        {
            ++mismatches;
        }
    }
    EXPECT_EQ(0, mismatches);
    EXPECT_TRUE(std::isnan(EngineMath::Atan(Pair::Of(kNaN, kInf)).Lane0()));
    EXPECT_EQ(EngineMath::Atan(kInf), EngineMath::Atan(Pair::Of(kNaN, kInf)).Lane1());
}

} // namespace
