#include "engine/Oscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The engine's counter advance before each step: 0 after reaching the period, else one more.
double Step(Oscillator& osc)
{
    osc.counter = osc.counter >= osc.period ? 0 : osc.counter + 1;
    return osc.NextValue(osc.counter);
}

void ExpectClose(double expected, double actual, double relative = 1e-12)
{
    EXPECT_NEAR(expected, actual, std::fabs(expected) * relative) << "expected " << expected;
}

TEST(Oscillator, ConstructionDefaultsAreDefined)
{
    SawOscillator saw;
    EXPECT_EQ(44100, saw.sampleRate);
    EXPECT_EQ(1000.0, saw.frequency);
    EXPECT_EQ(0, saw.period);
    EXPECT_EQ(-1, saw.counter);
    EXPECT_FALSE(saw.wasStopped);
    EXPECT_EQ(0.0, saw.hostPosition);
    EXPECT_EQ(120.0, saw.tempo);
    EXPECT_EQ(0.002, saw.beatsPerCycle); // 120 / 60 / 1000
    EXPECT_EQ(0.0, saw.phaseIncrement);
    EXPECT_EQ(0.0, saw.phase);
    EXPECT_EQ(0.0, saw.exactPeriod);
    EXPECT_EQ(0.0, saw.lastValue);
    EXPECT_EQ(0.0, saw.lastRamp);

    // Smoothing for the default 1000 Hz: half a cycle is 22.05 samples at 44100 Hz.
    TriangleOscillator tri;
    EXPECT_EQ(44100, tri.smoothingRate);
    EXPECT_EQ(0.0, tri.envelope);
    ExpectClose(std::pow(0.01, 1 / 22.05), tri.riseCoefficient);
    EXPECT_EQ(tri.riseCoefficient, tri.fallCoefficient);
}

TEST(Oscillator, SetFrequencyAt44100And120Bpm)
{
    SineOscillator sine;
    sine.SetFrequency(1.0);
    EXPECT_EQ(44100, sine.period);
    EXPECT_EQ(44100.0, sine.exactPeriod);
    EXPECT_EQ(0.00014247585730565955, sine.phaseIncrement); // 2π / 44100
    EXPECT_EQ(2.0, sine.beatsPerCycle);                     // 120 / 60 / 1
    EXPECT_EQ(1.0, sine.frequency);
}

TEST(Oscillator, TriangleSmoothingCoefficients)
{
    // 0.01 ^ (1 / S), S the samples in half a cycle at 44100 Hz.
    const struct
    {
        double hz;
        double coefficient;
    } cases[] = {
        {1.0, 0.9997911705523049},
        {10.0, 0.9979136668688285},
        {0.1, 0.9999791150925327},
    };
    for (const auto& c : cases)
    {
        TriangleOscillator tri;
        tri.SetFrequency(c.hz);
        ExpectClose(c.coefficient, tri.riseCoefficient);
        EXPECT_EQ(tri.riseCoefficient, tri.fallCoefficient) << c.hz;
        EXPECT_EQ(c.hz, tri.frequency);
    }
}

TEST(Oscillator, SquareShapeOfSineValues)
{
    // Driven by 5 / 3.4, then two soft-clip passes: sign(x) (1 - (1 - |x|)^4).
    const struct
    {
        double s;
        double value;
    } cases[] = {
        {0.1, 0.4707311634199782},
        {0.25, 0.8401037893912908},
        {0.5, 0.9950903066294703},
        {-0.5, -0.9950903066294703},
        {0.68, 1.0},
        {0.9, 1.0},
        {-0.68, -1.0},
        {0.0, 0.0},
    };
    for (const auto& c : cases)
    {
        ExpectClose(c.value, Oscillator::SquareShape(c.s));
    }
}

TEST(Oscillator, SineCycleLengthsAt44100)
{
    // A cycle ends when the summed increments first exceed 2π; every later cycle restarts at
    // phase 0 exactly, so sin gives exactly 0 there and nowhere else.
    const struct
    {
        double hz;
        int steps;
    } cases[] = {
        {1.0, 44100}, {3.0, 14701}, // 14700 increments fall just short of 2π
    };
    for (const auto& c : cases)
    {
        SineOscillator sine;
        sine.SetFrequency(c.hz);
        std::vector<int> zeros;
        for (int i = 0; i < 2 * c.steps + 10; ++i)
        {
            if (Step(sine) == 0.0)
            {
                zeros.push_back(i);
            }
        }
        ASSERT_EQ(3u, zeros.size()) << c.hz;
        EXPECT_EQ(0, zeros[0]);
        EXPECT_EQ(c.steps, zeros[1]) << c.hz;
        EXPECT_EQ(2 * c.steps, zeros[2]) << c.hz;
    }
}

TEST(Oscillator, TriangleFirstValueAndSettledSpan)
{
    TriangleOscillator tri;
    tri.SetFrequency(1.0);
    ExpectClose(-0.9997911705523049, Step(tri)); // u = 1 at phase 0

    // Once settled the triangle spans about ±0.9603 whatever the rate.
    for (double hz : {1.0, 10.0, 0.5})
    {
        TriangleOscillator t;
        t.SetFrequency(hz);
        const int cycle = t.period + 1;
        for (int i = 0; i < 4 * cycle; ++i)
        {
            Step(t);
        }
        double lo = 1.0;
        double hi = -1.0;
        for (int i = 0; i < 2 * cycle; ++i)
        {
            const double v = Step(t);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_NEAR(0.9603, hi, 5e-4) << hz;
        EXPECT_NEAR(-0.9603, lo, 5e-4) << hz;
    }
}

TEST(Oscillator, ATriangleAtADivisionIsTheTriangleOfThatRate)
{
    // A division sets the smoothing for the rate it gives, as a free rate would: the same
    // coefficients and the same values step by step as a triangle set free to that rate, whatever
    // free rate came before. A tempo change alone keeps rate and smoothing.
    const struct
    {
        double bpm;
        double beats;
        int smoothingRate;
    } cases[] = {
        {120.0, 1.0, 44100},  // 2 Hz
        {90.0, 4.0, 44100},   // 0.375 Hz
        {120.0, 0.25, 48000}, // 8 Hz
        {200.0, 0.25, 96000}, // 13.3 Hz, beyond the free range
    };
    for (const auto& c : cases)
    {
        TriangleOscillator synced;
        synced.smoothingRate = c.smoothingRate;
        synced.sampleRate = c.smoothingRate;
        synced.SetTempo(c.bpm);
        synced.SetFrequency(0.3);
        synced.SetBeatsPerCycle(c.beats);
        EXPECT_EQ(1 / ((60 / c.bpm) * c.beats), synced.frequency) << c.bpm << " " << c.beats;

        TriangleOscillator free;
        free.smoothingRate = c.smoothingRate;
        free.sampleRate = c.smoothingRate;
        free.SetTempo(c.bpm);
        free.SetFrequency(synced.frequency);
        EXPECT_EQ(free.riseCoefficient, synced.riseCoefficient) << c.bpm << " " << c.beats;
        EXPECT_EQ(free.fallCoefficient, synced.fallCoefficient) << c.bpm << " " << c.beats;
        const int cycle = synced.period + 1;
        for (int i = 0; i < 3 * cycle; ++i)
        {
            ASSERT_EQ(Step(free), Step(synced)) << c.bpm << " " << c.beats << " step " << i;
        }

        const TriangleOscillator before = synced;
        synced.SetTempo(c.bpm * 0.75);
        EXPECT_EQ(before.frequency, synced.frequency);
        EXPECT_EQ(before.phaseIncrement, synced.phaseIncrement);
        EXPECT_EQ(before.riseCoefficient, synced.riseCoefficient);
        EXPECT_EQ(before.fallCoefficient, synced.fallCoefficient);
    }
}

TEST(Oscillator, SawFirstValuesAndSpans)
{
    SawOscillator saw; // the construction state equals a preparation at 44100 Hz
    ExpectClose(0.9999287620713472, saw.dcCoefficient);
    saw.SetFrequency(1.0);
    EXPECT_EQ(-1.0, Step(saw));
    ExpectClose(-0.9998834105974242, Step(saw));

    // Spans of the DC-blocked ramp at LFO rates. In steady state the blocker (time constant 1/π s)
    // starts each cycle of T seconds at y0 = ((2 / T / π)(1 - a) - 2) / (1 - a), a = exp(-π T), and
    // ends it at y0 + 2.
    const struct
    {
        double hz;
        int settleCycles;
        double lo;
        double hi;
        double tolerance;
    } cases[] = {
        {1.0, 5, -1.4537, 0.5463, 1e-4}, // the sixth cycle
        {10.0, 50, -1.0523, 0.9477, 1e-4},
    };
    for (const auto& c : cases)
    {
        SawOscillator s;
        s.SetFrequency(c.hz);
        const int cycle = s.period + 1;
        for (int i = 0; i < c.settleCycles * cycle; ++i)
        {
            Step(s);
        }
        double lo = 10.0;
        double hi = -10.0;
        for (int i = 0; i < cycle; ++i)
        {
            const double v = Step(s);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_NEAR(c.lo, lo, c.tolerance) << c.hz;
        EXPECT_NEAR(c.hi, hi, c.tolerance) << c.hz;
    }
}

TEST(Oscillator, SawAtATenthOfAHertzSettlesAndDropsByTwoAtEachWrap)
{
    SawOscillator saw;
    saw.SetFrequency(0.1);
    const int cycle = saw.period + 1; // 441001 steps
    for (int i = 0; i < cycle - 1; ++i)
    {
        Step(saw);
    }
    // Near the end of a cycle the output has settled near +0.0637 ...
    const double beforeWrap = Step(saw);
    EXPECT_NEAR(0.0637, beforeWrap, 5e-4);
    // ... and the wrap drops it by 2.
    const double afterWrap = Step(saw);
    EXPECT_EQ(0, saw.counter);
    EXPECT_NEAR(beforeWrap - 2.0, afterWrap, 1e-3);
    // It recovers with a time constant of 1/π s: after that time about 1/e of the step is left.
    const int tau = static_cast<int>(44100 / 3.141592653589793);
    double v = afterWrap;
    for (int i = 0; i < tau; ++i)
    {
        v = Step(saw);
    }
    EXPECT_NEAR(0.0637 - 2.0 / std::exp(1.0), v, 0.01);
}

TEST(Oscillator, RoundingIsRangeChecked)
{
    const struct
    {
        double in;
        int32_t out;
    } cases[] = {
        {5512.5, 5513},
        {-2.5, -3},
        {2.4999999999999996, 2},
        {kNaN, 0},
        {kInf, std::numeric_limits<int32_t>::max()},
        {-kInf, std::numeric_limits<int32_t>::min()},
        {1e300, std::numeric_limits<int32_t>::max()},
        {-1e300, std::numeric_limits<int32_t>::min()},
        {2147483646.6, 2147483647},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.out, RoundToInt32(c.in)) << c.in;
    }
}

TEST(Oscillator, BadTempoRateAndLengthAreRefused)
{
    TriangleOscillator tri;
    tri.SetFrequency(2.0);
    const TriangleOscillator before = tri;
    for (double bad : {kNaN, kInf, -kInf, 0.0, -120.0})
    {
        tri.SetTempo(bad);
        tri.SetFrequency(bad);
        tri.SetBeatsPerCycle(bad);
    }
    tri.SetBeatsPerCycle(1e-320); // would make an infinite rate
    EXPECT_EQ(before.tempo, tri.tempo);
    EXPECT_EQ(before.frequency, tri.frequency);
    EXPECT_EQ(before.period, tri.period);
    EXPECT_EQ(before.beatsPerCycle, tri.beatsPerCycle);
    EXPECT_EQ(before.phaseIncrement, tri.phaseIncrement);
    EXPECT_EQ(before.riseCoefficient, tri.riseCoefficient);
    EXPECT_EQ(before.counter, tri.counter);
}

TEST(Oscillator, ExtremeRatesAndPositionsStayDefined)
{
    // Counters and periods saturate instead of overflowing; every shape keeps finite output.
    SineOscillator sine;
    SquareOscillator square;
    SawOscillator saw;
    TriangleOscillator tri;
    Oscillator* all[] = {&sine, &square, &saw, &tri};
    for (double hz : {1e-300, 1e300, 1e6})
    {
        for (Oscillator* osc : all)
        {
            if (osc == &tri)
            {
                tri.SetFrequency(hz);
            }
            else
            {
                osc->SetFrequency(hz);
            }
            osc->hostPosition = 1e300;
            osc->SetBeatsPerCycle(3.0);
            osc->SetTempo(1e-300);
            osc->SetFrequency(hz);
            for (int i = 0; i < 100; ++i)
            {
                EXPECT_TRUE(std::isfinite(Step(*osc))) << hz;
            }
        }
    }
    sine.hostPosition = kNaN;
    EXPECT_EQ(0, sine.AlignedCounter(4.0));
    sine.hostPosition = 1.0;
    EXPECT_EQ(0, sine.AlignedCounter(0.0));
}

} // namespace
