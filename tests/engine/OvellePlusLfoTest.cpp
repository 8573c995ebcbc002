#include "engine/OvellePlus.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::unique_ptr<OvellePlus> MakeEngine(int rate = 44100)
{
    auto engine = std::make_unique<OvellePlus>();
    engine->SetSampleRate(rate);
    engine->SetOversampling(1);
    engine->ResetFilters();
    return engine;
}

// The four shapes of one LFO, in the order the engine's operations visit them.
std::vector<Oscillator*> Shapes(OvellePlus& engine, int lfo)
{
    return {&engine.sine[lfo], &engine.square[lfo], &engine.triangle[lfo], &engine.saw[lfo]};
}

TEST(OvellePlusLfo, DivisionFigures)
{
    // One cycle per `sixteenths` / 4 quarter notes at the tempo of the moment.
    const struct
    {
        double bpm;
        int sixteenths;
        double beats;
        double frequency;
        int period;
    } cases[] = {
        {120.0, 16, 4.0, 0.5, 88200},
        {120.0, 1, 0.25, 8.0, 5513}, // 5512.5 rounded away from zero
        {90.0, 16, 4.0, 0.375, 117600},
    };
    for (const auto& c : cases)
    {
        auto engine = MakeEngine();
        engine->SetTempo(c.bpm);
        engine->SetLfoDivision(c.sixteenths, 0);
        for (Oscillator* osc : Shapes(*engine, 0))
        {
            EXPECT_EQ(c.beats, osc->beatsPerCycle) << c.bpm << " " << c.sixteenths;
            EXPECT_EQ(c.frequency, osc->frequency) << c.bpm << " " << c.sixteenths;
            EXPECT_EQ(c.period, osc->period) << c.bpm << " " << c.sixteenths;
        }
        // LFO 2 is not touched.
        EXPECT_EQ(1000.0, engine->sine[1].frequency);
    }
}

TEST(OvellePlusLfo, TempoChangeAfterADivisionKeepsTheRate)
{
    auto engine = MakeEngine();
    engine->SetLfoDivision(16, 1);
    const double increment = engine->sine[1].phaseIncrement;
    const double smoothing = engine->triangle[1].riseCoefficient;
    engine->SetTempo(90.0);
    EXPECT_EQ(smoothing, engine->triangle[1].riseCoefficient);
    EXPECT_EQ(smoothing, engine->triangle[1].fallCoefficient);
    for (Oscillator* osc : Shapes(*engine, 1))
    {
        EXPECT_EQ(0.5, osc->frequency);
        EXPECT_EQ(88200, osc->period);
        EXPECT_EQ(3.0, osc->beatsPerCycle); // the running rate's cycle at the new tempo
        EXPECT_EQ(90.0, osc->tempo);
    }
    EXPECT_EQ(increment, engine->sine[1].phaseIncrement);

    // Tempos that are not finite or not above 0 are ignored.
    for (double bad : {kNaN, kInf, 0.0, -90.0})
    {
        engine->SetTempo(bad);
        EXPECT_EQ(90.0, engine->saw[1].tempo) << bad;
        EXPECT_EQ(3.0, engine->saw[1].beatsPerCycle) << bad;
    }
}

TEST(OvellePlusLfo, TransportStartAlignsCounterAndPhase)
{
    // Cycle of 4 quarter notes (16 sixteenths at 120 BPM, period 88200): the position's place in
    // the cycle, also before the song's start.
    const struct
    {
        double position;
        int counter;
    } cases[] = {
        {10.5, 55125}, // fraction 0.625
        {-1.0, 66150}, // fraction 0.75
        {kNaN, 0},     // counts as position 0
        {kInf, 0},
    };
    for (const auto& c : cases)
    {
        auto engine = MakeEngine();
        engine->SetLfoDivision(16, 0);
        engine->SetTransportStopped(true);
        engine->SetHostPosition(c.position);
        engine->SetTransportStopped(false);
        for (Oscillator* osc : Shapes(*engine, 0))
        {
            EXPECT_EQ(c.counter, osc->counter) << c.position;
            EXPECT_EQ(c.counter * osc->phaseIncrement, osc->phase) << c.position;
            EXPECT_FALSE(osc->wasStopped);
        }
    }
    auto engine = MakeEngine();
    engine->SetLfoDivision(16, 0);
    engine->SetTransportStopped(true);
    engine->SetHostPosition(10.5);
    engine->SetTransportStopped(false);
    EXPECT_EQ(3.9269908169872414, engine->triangle[0].phase);
}

TEST(OvellePlusLfo, StopAndStartEdges)
{
    auto engine = MakeEngine();
    engine->SetLfoFrequency(2.0, 0);
    engine->SetLfoFrequency(0.5, 1);
    // Playing from the first block: nothing is aligned, only the position is kept.
    engine->SetHostPosition(3.0);
    engine->SetTransportStopped(false);
    EXPECT_EQ(-1, engine->sine[0].counter);
    EXPECT_EQ(3.0, engine->sine[0].hostPosition);

    std::vector<double> block(2000, 0.0);
    engine->ProcessBlock(block.data(), 1000);
    const double phase = engine->sine[0].phase;
    EXPECT_EQ(999, engine->sine[0].counter);

    // Stop: every counter to 0 once, phases stay; further stops change nothing.
    engine->SetTransportStopped(true);
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        for (Oscillator* osc : Shapes(*engine, lfo))
        {
            EXPECT_EQ(0, osc->counter);
            EXPECT_TRUE(osc->wasStopped);
        }
    }
    EXPECT_EQ(phase, engine->sine[0].phase);
    engine->ProcessBlock(block.data(), 10); // the LFOs run on while stopped
    engine->SetTransportStopped(true);
    EXPECT_EQ(10, engine->sine[0].counter);

    // Start at 1.25 quarter notes: 2 Hz at 120 BPM is one cycle per beat, so a quarter cycle.
    engine->SetHostPosition(1.25);
    engine->SetTransportStopped(false);
    EXPECT_EQ(5513, engine->sine[0].counter); // 22050 × 0.25 = 5512.5, rounded
    EXPECT_EQ(5513 * engine->sine[0].phaseIncrement, engine->sine[0].phase);
    // A playing report while playing changes only the position.
    engine->ProcessBlock(block.data(), 7);
    engine->SetHostPosition(2.0);
    engine->SetTransportStopped(false);
    EXPECT_EQ(5520, engine->sine[0].counter);
    EXPECT_EQ(2.0, engine->saw[1].hostPosition);
}

TEST(OvellePlusLfo, FreeRateWhileDividedAndTheReturnToIt)
{
    auto engine = MakeEngine();
    engine->SetLfoFrequency(3.0, 0);
    TriangleOscillator reference;
    reference.SetFrequency(3.0);

    engine->SetLfoDivision(4, 0);
    EXPECT_EQ(2.0, engine->triangle[0].frequency);
    // The triangle's smoothing follows the divided rate, not the free rate set before.
    TriangleOscillator atTwoHertz;
    atTwoHertz.SetFrequency(2.0);
    EXPECT_EQ(atTwoHertz.riseCoefficient, engine->triangle[0].riseCoefficient);
    EXPECT_EQ(atTwoHertz.fallCoefficient, engine->triangle[0].fallCoefficient);

    // A free rate set while divided applies at once ...
    engine->SetLfoFrequency(0.7, 0);
    reference.SetFrequency(0.7);
    for (Oscillator* osc : Shapes(*engine, 0))
    {
        EXPECT_EQ(0.7, osc->frequency);
        EXPECT_EQ(reference.period, osc->period);
        EXPECT_EQ(reference.phaseIncrement, osc->phaseIncrement);
    }
    // ... and division 0 later brings back that same rate, the triangle's coefficients included.
    engine->SetLfoDivision(16, 0);
    EXPECT_EQ(0.5, engine->sine[0].frequency);
    engine->SetLfoDivision(0, 0);
    EXPECT_EQ(0.7, engine->lfoFrequency[0]);
    for (Oscillator* osc : Shapes(*engine, 0))
    {
        EXPECT_EQ(0.7, osc->frequency);
        EXPECT_EQ(reference.period, osc->period);
        EXPECT_EQ(reference.beatsPerCycle, osc->beatsPerCycle);
    }
    EXPECT_EQ(reference.riseCoefficient, engine->triangle[0].riseCoefficient);
    EXPECT_EQ(reference.fallCoefficient, engine->triangle[0].fallCoefficient);

    // Rates that are not finite or not above 0, and LFO numbers other than 0 and 1, are refused.
    for (double bad : {kNaN, kInf, 0.0, -1.0})
    {
        engine->SetLfoFrequency(bad, 0);
    }
    engine->SetLfoFrequency(5.0, 2);
    engine->SetLfoFrequency(5.0, -1);
    engine->SetLfoDivision(4, 2);
    EXPECT_EQ(0.7, engine->lfoFrequency[0]);
    EXPECT_EQ(0.7, engine->sine[0].frequency);
    EXPECT_EQ(1.0, engine->lfoFrequency[1]);
}

TEST(OvellePlusLfo, ModulatedTimeFollowsTheSelectedShape)
{
    // LFO 1 on line 0's time: each frame reads at p = (t + depth × v) × L with v the selected
    // shape's value, so the same settings with a different shape give a different echo.
    std::vector<double> outputs[4];
    for (int shape = 0; shape < 4; ++shape)
    {
        auto engine = MakeEngine();
        engine->adEmulation = false;
        engine->feedback[0] = 0.0;
        engine->SetLfoFrequency(5.0, 0);
        engine->lfoWaveform[0] = shape;
        engine->timeModDepth[0][0] = 0.003;
        std::vector<double> block(2 * 44100, 0.0);
        for (std::size_t i = 0; i < block.size(); i += 2)
        {
            block[i] = (i / 2) % 100 == 0 ? 1.0 : 0.0;
        }
        engine->ProcessBlock(block.data(), 44100);
        outputs[shape] = block;
    }
    for (int a = 0; a < 4; ++a)
    {
        for (int b = a + 1; b < 4; ++b)
        {
            EXPECT_NE(outputs[a], outputs[b]) << a << " " << b;
        }
    }
}

} // namespace
