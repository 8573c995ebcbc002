// Every lane type's run of the engine's kernels against the one-lane form, bit for bit: one test
// body, instantiated per lane type, over values of every kind (random bit patterns with NaN and
// infinities, LFO phase runs that cross quarter and wrap points, values near the reductions' and
// the rounding's edges), with every count's tail.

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

namespace k = EngineMath::kernels;

// values[i] = kernel(values[i]) a Pair at a time, the odd one last on its own.
template <class Kernel>
void PairsInPlace(double* values, int count, Kernel kernel)
{
    int i = 0;
    for (; i + 1 < count; i += 2)
    {
        kernel(Pair::Load(values + i)).Store(values + i);
    }
    if (i < count)
    {
        values[i] = kernel(values[i]);
    }
}

struct TwoLanes
{
    static bool Available() { return true; }
    static void Sin(double* v, int n) { EngineMath::SinInPlaceNarrow(v, n); }
    static void Atan(double* v, int n) { EngineMath::AtanInPlaceNarrow(v, n); }
    static void SquareShape(double* v, int n)
    {
        PairsInPlace(v, n, [](auto x) { return k::SquareShape(x); });
    }
    static void RoundHalfAway(double* v, int n)
    {
        PairsInPlace(v, n, [](auto x) { return k::RoundHalfAway(x); });
    }
};

// The engine runs only its sine and arctangent passes on four lanes.
struct FourLanes
{
    static bool Available()
    {
        EngineMath::AllowWideLanes(true);
        return EngineMath::WideLanes();
    }
    static void Sin(double* v, int n) { EngineMath::SinInPlaceWide(v, n); }
    static void Atan(double* v, int n) { EngineMath::AtanInPlaceWide(v, n); }
};

template <class Lanes>
class LaneKernels : public testing::Test
{
};
using LaneTypes = testing::Types<TwoLanes, FourLanes>;
TYPED_TEST_SUITE(LaneKernels, LaneTypes);

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;

double FromBits(uint64_t bits)
{
    double x = 0.0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Runs `pass` over `values` in pieces of every length up to 131, and compares with `one` applied
// value by value.
template <class Pass, class One>
void ExpectSameBits(const std::vector<double>& values, Pass pass, One one, const char* what)
{
    int mismatches = 0;
    for (std::size_t from = 0, count = 1; from < values.size(); from += count, count = count % 131 + 1)
    {
        const std::size_t n = std::min(count, values.size() - from);
        std::vector<double> lanes(values.begin() + static_cast<std::ptrdiff_t>(from),
                                  values.begin() + static_cast<std::ptrdiff_t>(from + n));
        pass(lanes.data(), static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i)
        {
            const double expected = one(values[from + i]);
            if (std::memcmp(&expected, &lanes[i], sizeof expected) != 0)
            {
                if (++mismatches <= 5)
                {
                    ADD_FAILURE() << what << " of " << values[from + i] << ": " << lanes[i] << " instead of "
                                  << expected;
                }
            }
        }
    }
    EXPECT_EQ(0, mismatches) << what;
}

std::vector<double> MixedValues(uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<double> values;
    for (int i = 0; i < 100000; ++i)
    {
        const uint64_t bits = random();
        values.push_back(
            i % 3 == 0 ? FromBits(bits)
                       : std::ldexp(static_cast<double>(bits >> 11) * 0x1p-53 - 0.5, static_cast<int>(bits % 12) - 4));
    }
    for (double edge : {EngineMath::kAtanEdge1, EngineMath::kAtanEdge2, EngineMath::kAtanEdge3, EngineMath::kAtanEdge4,
                        EngineMath::kAtanLarge, 0.5, 1.5, 2147483647.0, 4503599627370496.0})
    {
        double x = edge;
        for (int i = 0; i < 50; ++i)
            x = std::nextafter(x, 0.0);
        for (int i = 0; i < 100; ++i, x = std::nextafter(x, kInf))
        {
            values.push_back(x);
            values.push_back(-x);
        }
    }
    for (double special : {0.0, -0.0, kInf, -kInf, kNaN, 1e-310, -2.5, 2.5})
        values.push_back(special);
    return values;
}

std::vector<double> PhaseRuns(uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> phase(0.0, kTwoPi + 0.2);
    std::vector<double> values;
    for (int run = 0; run < 400; ++run)
    {
        double p = phase(random);
        const double step = run % 2 == 0 ? kTwoPi / (44100.0 / (1 + run % 20)) : 0.05;
        for (int i = 0; i < 200; ++i)
        {
            p = p > kTwoPi ? 0.0 : p + step;
            values.push_back(p);
        }
        // The library and shortcut cases, and a negative phase, dropped in.
        const double odd[] = {1e-12, -5.0e6, kNaN, -1.0};
        values[values.size() - 1 - static_cast<std::size_t>(run % 7)] = odd[run % 4];
    }
    return values;
}

TYPED_TEST(LaneKernels, AgreeWithTheOneLaneFormToTheLastBit)
{
    if (!TypeParam::Available())
    {
        GTEST_SKIP() << "this CPU has no such lanes";
    }
    const std::vector<double> mixed = MixedValues(3);
    const std::vector<double> phases = PhaseRuns(4);
    ExpectSameBits(
        phases, TypeParam::Sin, [](double x) { return EngineMath::Sin(x); }, "sin");
    ExpectSameBits(
        mixed, TypeParam::Sin, [](double x) { return EngineMath::Sin(x); }, "sin");
    ExpectSameBits(
        mixed, TypeParam::Atan, [](double x) { return k::Atan(x); }, "atan");
    if constexpr (requires { TypeParam::SquareShape; })
    {
        std::vector<double> sines;
        for (double p : phases)
            sines.push_back(EngineMath::Sin(p));
        ExpectSameBits(
            sines, TypeParam::SquareShape, [](double x) { return k::SquareShape(x); }, "square");
        ExpectSameBits(
            mixed, TypeParam::SquareShape, [](double x) { return k::SquareShape(x); }, "square");
        std::vector<double> levels;
        for (double x : mixed)
            levels.push_back(x * 65535.0);
        ExpectSameBits(
            levels, TypeParam::RoundHalfAway, [](double x) { return k::RoundHalfAway(x); }, "round");
        ExpectSameBits(
            mixed, TypeParam::RoundHalfAway, [](double x) { return k::RoundHalfAway(x); }, "round");
    }
}

// The one-lane forms of the square shape and the rounding against their plain statements.
TEST(LaneKernels, OneLaneFormsAgreeWithThePlainStatements)
{
    const std::vector<double> mixed = MixedValues(5);
    int mismatches = 0;
    for (double s : mixed)
    {
        // The square: drive, clip, two soft-clip passes.
        double x = s * 5.0 / 3.4;
        double square = x < -1.0 ? -1.0 : x > 1.0 ? 1.0 : 0.0;
        if (!(x < -1.0) && !(x > 1.0))
        {
            const double y = (std::fabs(x) - 2.0) * x;
            square = (std::fabs(y) - 2.0) * y;
        }
        const double rounded = std::round(s);
        const double squareKernel = k::SquareShape(s);
        const double roundKernel = k::RoundHalfAway(s);
        if (std::memcmp(&square, &squareKernel, sizeof square) != 0)
            ++mismatches;
        // std::round keeps -0 for -0.4; the kernel gives +0, which the A/D step turns into the same level.
        if (!(rounded == roundKernel || (std::isnan(rounded) && std::isnan(roundKernel))))
            ++mismatches;
    }
    EXPECT_EQ(0, mismatches);
}

} // namespace
