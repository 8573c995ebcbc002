// Each shape's batched Steps against the same number of single steps (counter advance, then
// NextValue): the same values and the same state, to the last bit.

#include "engine/Oscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{

template <class Shape>
void ExpectStepsMatchSingleSteps(const Shape& start, int count, const char* name)
{
    Shape single = start;
    Shape batched = start;
    std::vector<double> expected(static_cast<std::size_t>(count));
    for (double& v : expected)
    {
        single.counter = single.counter >= single.period ? 0 : single.counter + 1;
        v = single.NextValue(single.counter);
    }
    std::vector<double> actual(static_cast<std::size_t>(count));
    // In uneven pieces, as the engine's batches cut a block.
    for (int done = 0, n = 1; done < count; done += n, n = n * 2 + 1)
    {
        n = std::min(n, count - done);
        batched.Steps(actual.data() + done, n);
    }
    EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double))) << name;
    EXPECT_EQ(single.counter, batched.counter) << name;
    EXPECT_EQ(single.phase, batched.phase) << name;
}

TEST(OscillatorSteps, MatchSingleStepsForEveryShape)
{
    // 7 Hz at 8000 Hz: 1143 steps a cycle, so 3000 steps cross the phase wrap twice.
    SineOscillator sine;
    SquareOscillator square;
    TriangleOscillator triangle;
    SawOscillator saw;
    for (Oscillator* osc : std::initializer_list<Oscillator*>{&sine, &square, &triangle, &saw})
    {
        osc->sampleRate = 8000;
        osc->counter = 5;
    }
    triangle.smoothingRate = 8000;
    sine.SetFrequency(7.0);
    square.SetFrequency(7.0);
    triangle.SetFrequency(7.0);
    saw.SetFrequency(7.0);
    saw.dcCoefficient = -3.141592653589793 / 8000 + 1.0;
    ExpectStepsMatchSingleSteps(sine, 3000, "sine");
    ExpectStepsMatchSingleSteps(square, 3000, "square");
    ExpectStepsMatchSingleSteps(triangle, 3000, "triangle");
    ExpectStepsMatchSingleSteps(saw, 3000, "saw");

    // A counter left beyond a shortened period wraps on the next step; a rate above twice the
    // sample rate rounds to a period of 0, and the counter stays at 0.
    SineOscillator beyond = sine;
    beyond.counter = 5000;
    ExpectStepsMatchSingleSteps(beyond, 3000, "counter beyond the period");
    SineOscillator none = sine;
    none.SetFrequency(20000.0);
    ASSERT_EQ(0, none.period);
    ExpectStepsMatchSingleSteps(none, 300, "period 0");

    // A triangle whose rise and fall differ takes the comparison on every step.
    TriangleOscillator uneven = triangle;
    uneven.fallCoefficient = triangle.riseCoefficient * 0.9;
    ExpectStepsMatchSingleSteps(uneven, 3000, "uneven triangle");
}

// The phase wraps to 0 only once it is past 2 pi: a phase of exactly 2 pi is still stepped (its
// sine is the double nearest 2 pi's, not 0), both by a single step and in a batch.
TEST(OscillatorSteps, PhaseWrapsOnlyPastTwoPi)
{
    const double twoPi = 6.283185307179586;
    struct Case
    {
        double phase;
        double value;     // sin of the phase that is stepped
        double nextPhase; // that phase plus one increment
    };
    SineOscillator start;
    start.SetFrequency(100.0);
    const double step = start.phaseIncrement;
    const Case cases[] = {
        {twoPi, EngineMath::Sin(twoPi), twoPi + step},
        {std::nextafter(twoPi, 7.0), 0.0, step},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.phase);
        SineOscillator single = start;
        single.phase = c.phase;
        EXPECT_EQ(c.value, single.NextValue(0));
        EXPECT_EQ(c.nextPhase, single.phase);
        SineOscillator batched = start;
        batched.phase = c.phase;
        double value = 1.0;
        batched.Steps(&value, 1);
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.nextPhase, batched.phase);
    }
}

} // namespace
