// The engine against a plain, frame-by-frame transcription of its formulas: same state, same
// settings, same input, and the outputs must agree to the last bit.

#include "engine/EngineMath.h"
#include "engine/OvellePlus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Reference copies the engine's delay lines, write positions, allpass states, followers, LFO
// shapes and filters when it is built, then replays each frame's steps itself while reading the
// settings live from the engine. ExpectAgreement warms an engine with random noise and takes that
// snapshot. It then feeds both the same input: the reference in one pass, the engine in chunks of
// 1, 4, 13, 40 and so on. Finally it compares the outputs byte for byte, along with a few pieces
// of state. The tests repeat this with wide lanes allowed and refused, and with filters left
// undesigned or designed on one line only.
struct Reference
{
    std::vector<double> line[2];
    int32_t writeIndex[2];
    double allpassState[2];
    int32_t lineLength;
    EnvelopeFollower follower[2];
    SineOscillator sine[2];
    SquareOscillator square[2];
    SawOscillator saw[2];
    TriangleOscillator triangle[2];
    Dsp::ButterHighPass<1, 1> highPass[2];
    Dsp::ButterLowPass<1, 1> lowPass[2];
    // Held by reference, so Process sees the engine's settings as they are when it runs, not as
    // they were when the snapshot was taken.
    const OvellePlus& settings;

    explicit Reference(const OvellePlus& engine) : settings(engine)
    {
        lineLength = engine.lineLength;
        for (int c = 0; c < 2; ++c)
        {
            // lineLength + 1 values per line, the same slot count that Process wraps its write and
            // read indices at.
            line[c].assign(engine.line[c], engine.line[c] + lineLength + 1);
            writeIndex[c] = engine.writeIndex[c];
            allpassState[c] = engine.allpassState[c];
            follower[c] = engine.follower[c];
            sine[c] = engine.sine[c];
            square[c] = engine.square[c];
            saw[c] = engine.saw[c];
            triangle[c] = engine.triangle[c];
            highPass[c] = engine.highPass[c];
            lowPass[c] = engine.lowPass[c];
        }
    }

    double Lfo(int lfo)
    {
        // lfoWaveform picks 0 sine, 1 triangle, 2 square, 3 saw, unchecked. Only the picked
        // shape's counter advances; the other three stay where the snapshot left them.
        Oscillator* shapes[4] = {&sine[lfo], &triangle[lfo], &square[lfo], &saw[lfo]};
        Oscillator& osc = *shapes[settings.lfoWaveform[lfo]];
        osc.counter = osc.counter >= osc.period ? 0 : osc.counter + 1;
        return osc.NextValue(osc.counter);
    }

    void Process(double* frames, int frameCount)
    {
        const OvellePlus& e = settings;
        const int32_t slots = lineLength + 1;
        // Frames are interleaved, and i indexes the first sample of each frame.
        for (int i = 0; e.channels * frameCount > i; i = static_cast<int>(i + e.channels))
        {
            double s = 0.0;
            for (int k = 0; k < 2; ++k)
            {
                s += frames[i + k];
            }
            // b is the absolute mean of the two inputs scaled by 1.58. Each follower is a one-pole
            // filter that uses attack while b is above its level and release otherwise. For
            // example, level 0, b 0.5 and coefficient 0.9 give a new level of 0.05.
            const double b = std::fabs(s / e.channels * 1.5799999999999998);
            double gain[2];
            for (int c = 0; c < 2; ++c)
            {
                const double coefficient = b > follower[c].level ? follower[c].attack : follower[c].release;
                follower[c].level = follower[c].level * coefficient + b * (1 - coefficient);
                gain[c] = follower[c].level;
            }
            double accumulator[2] = {0.0, 0.0};

            double timeOffset[2];
            double feedbackOffset[2];
            // LFO 1 is stepped before LFO 2, each exactly once per frame whatever its depths, so
            // both counters keep pace with the engine's.
            const double lfo1 = Lfo(0);
            for (int c = 0; c < 2; ++c)
            {
                timeOffset[c] = e.timeModDepth[0][c] * lfo1;
                feedbackOffset[c] = e.feedbackModDepth[0][c] * lfo1;
            }
            const double lfo2 = Lfo(1);
            for (int c = 0; c < 2; ++c)
            {
                timeOffset[c] += e.timeModDepth[1][c] * lfo2;
                feedbackOffset[c] += e.feedbackModDepth[1][c] * lfo2;
            }

            double read[2];
            for (int c = 0; c < 2; ++c)
            {
                // The time plus its LFO offset is clamped to [0.0006, 1] and scaled to slots. For
                // example, p = 100.25 gives n = 100 and a = 0.75. r is the slot n behind the write
                // index, q the one before r, each wrapped below 0 by adding slots.
                const double p = std::min(1.0, std::max(0.0006, e.delayTime[c] + timeOffset[c])) * lineLength;
                const int32_t n = static_cast<int32_t>(std::floor(p));
                int32_t r = writeIndex[c] - n;
                if (r < 0)
                    r += slots;
                int32_t q = r - 1;
                if (q < 0)
                    q += slots;
                const double a = 1 - (p - n);
                // First-order allpass interpolation: the output is a times the newer slot, plus
                // the older slot, minus a times the previous output, which is kept as the state.
                read[c] = (a * line[c][r] + line[c][q]) - a * allpassState[c];
                allpassState[c] = read[c];
            }
            for (int c = 0; c < 2; ++c)
            {
                // High-pass first, then low-pass, each line through its own pair.
                read[c] = lowPass[c].ProcessSample(highPass[c].ProcessSample(read[c]));
            }

            double feed[2];
            for (int d = 0; d < 2; ++d)
            {
                // Line d is fed by both reads, each weighted by its pan into d and by feedback[d],
                // scaled by 1 plus d's summed LFO feedback offset.
                const double g0 = e.feedbackPan[0][d] * e.feedback[d] * (1 + feedbackOffset[d]);
                const double g1 = e.feedbackPan[1][d] * e.feedback[d] * (1 + feedbackOffset[d]);
                feed[d] = g0 * read[0] + g1 * read[1];
            }
            // The feed is soft-clipped by atan and divided by atan(drive), so a feed of 1 comes
            // out as 1. Apply keeps the drive at 1 or above.
            const double a = EngineMath::Atan(e.feedbackDrive);
            for (int d = 0; d < 2; ++d)
            {
                feed[d] = EngineMath::Atan(feed[d] * e.feedbackDrive) / a;
            }

            double input[2];
            for (int d = 0; d < 2; ++d)
            {
                input[d] = frames[i + d];
                if (e.dynamicMode)
                    input[d] = input[d] * gain[d];
                if (e.adEmulation)
                {
                    const double levels = e.adLevels;
                    // Quantised to the AD levels. For example, levels 255 and x 0.5 give 382.5,
                    // which std::round takes to 383, so 383 / 255 − 1 ≈ 0.50196.
                    input[d] = std::round((input[d] + 1) * levels) / levels - 1;
                }
            }
            for (int c = 0; c < 2; ++c)
            {
                // The line stores the processed input plus the feed; the frames receive only the
                // panned reads, with no dry signal.
                line[c][writeIndex[c]] = input[c] + feed[c];
                writeIndex[c] = writeIndex[c] + 1 == slots ? 0 : writeIndex[c] + 1;
                for (int k = 0; k < 2; ++k)
                {
                    accumulator[k] += e.delayPan[c][k] * read[c];
                }
            }
            for (int k = 0; k < 2; ++k)
            {
                frames[i + k] = accumulator[k];
            }
        }
    }
};

std::unique_ptr<OvellePlus> MakeEngine(int rate)
{
    auto engine = std::make_unique<OvellePlus>();
    engine->SetSampleRate(rate);
    engine->SetOversampling(1);
    engine->ResetFilters();
    return engine;
}

struct Settings
{
    int rate;
    int waveform1;
    int waveform2;
    bool dynamic;
    bool ad;
    int levels;
    // Apply maps this 0..1 value to a feedback drive of 1..6.
    double distortion; // normalised
    double time0;
    double time1;
};

void Apply(OvellePlus& engine, const Settings& s)
{
    engine.delayTime[0] = s.time0;
    engine.delayTime[1] = s.time1;
    engine.feedback[0] = 0.8;
    engine.feedback[1] = 0.45;
    engine.feedbackPan[0][0] = 0.6;
    engine.feedbackPan[0][1] = 0.4;
    engine.feedbackPan[1][0] = 0.15;
    engine.feedbackPan[1][1] = 0.85;
    engine.delayPan[0][0] = 0.9;
    engine.delayPan[0][1] = 0.1;
    engine.delayPan[1][0] = 0.3;
    engine.delayPan[1][1] = 0.7;
    engine.timeModDepth[0][0] = 0.003;
    engine.timeModDepth[0][1] = 0.0012;
    engine.timeModDepth[1][0] = 0.0007;
    engine.timeModDepth[1][1] = 0.0025;
    engine.feedbackModDepth[0][0] = 0.3;
    engine.feedbackModDepth[0][1] = 1.0;
    engine.feedbackModDepth[1][0] = 0.6;
    engine.feedbackModDepth[1][1] = 0.2;
    engine.lfoWaveform[0] = s.waveform1;
    engine.lfoWaveform[1] = s.waveform2;
    engine.SetLfoFrequency(7.3, 0);
    // LFO 2 runs at a three-sixteenth division of the engine's tempo, while LFO 1 runs free at 7.3
    // Hz.
    engine.SetLfoDivision(3, 1);
    engine.feedbackDrive = s.distortion * 5.0 + 1.0;
    engine.dynamicMode = s.dynamic;
    engine.adEmulation = s.ad;
    engine.adLevels = s.levels;
    engine.SetHighPassCutoff(150.0);
    engine.SetLowPassCutoff(9000.0);
}

void ExpectAgreement(const Settings& s, void (*adjust)(OvellePlus&))
{
    auto engine = MakeEngine(s.rate);
    Apply(*engine, s);
    adjust(*engine);
    // Warm the state up, so that the comparison starts from lines, followers, LFOs and
    // filters that are all in motion.
    std::mt19937 random(static_cast<unsigned>(s.rate + s.waveform1));
    std::uniform_real_distribution<double> sample(-0.8, 0.8);
    std::vector<double> warm(static_cast<std::size_t>(s.rate) * 2);
    for (double& x : warm)
        x = sample(random);
    // One second of stereo frames, rate frames over 2 × rate samples.
    engine->ProcessEffect(warm.data(), s.rate);

    Reference reference(*engine);
    const int frames = s.rate;
    std::vector<double> input(static_cast<std::size_t>(frames) * 2);
    for (double& x : input)
        x = sample(random);
    // Silence in the middle, so the followers release.
    std::fill(input.begin() + frames / 2, input.begin() + frames, 0.0);
    std::vector<double> expected = input;
    std::vector<double> actual = input;
    reference.Process(expected.data(), frames);
    // Chunks grow as n·3 + 1 and are trimmed to what is left; at 44100 frames the tenth chunk
    // (29524) is cut to 17920. This puts block boundaries at many offsets.
    for (int done = 0, n = 1; done < frames; done += n, n = n * 3 + 1)
    {
        n = std::min(n, frames - done);
        engine->ProcessEffect(actual.data() + static_cast<std::size_t>(done) * 2, n);
    }
    // memcmp compares bit patterns, so even a 0.0 against −0.0 difference fails.
    EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double)));
    EXPECT_EQ(reference.writeIndex[0], engine->writeIndex[0]);
    EXPECT_EQ(reference.allpassState[1], engine->allpassState[1]);
    EXPECT_EQ(reference.follower[0].level, engine->follower[0].level);
    EXPECT_TRUE(std::equal(reference.line[1].begin(), reference.line[1].end(), engine->line[1]));
    const int64_t nonzero = std::count_if(actual.begin(), actual.end(), [](double x) { return x != 0.0; });
    // Requires more than frames / 2 nonzero samples, so that an all-silent output cannot pass.
    EXPECT_GT(nonzero, frames / 2);
}

TEST(OvellePlusReference, AgreesToTheLastBit)
{
    const Settings cases[] = {
        {44100, 0, 1, true, true, 4095, 0.5, 0.0754, 0.1131}, {44100, 2, 3, false, true, 65535, 0.0, 0.0006, 0.9999},
        {48000, 1, 0, true, false, 255, 1.0, 0.25, 0.0009},   {96000, 3, 2, false, false, 16777215, 0.27, 1.0, 0.3},
        {8000, 0, 3, true, true, 255, 0.8, 0.0006, 0.001}, // the shortest delay is 24 frames
    };
    // Both forms of the batch passes, where the CPU has the four-lane ones.
    for (const bool wide : {true, false})
    {
        EngineMath::AllowWideLanes(wide);
        for (const Settings& s : cases)
        {
            SCOPED_TRACE(testing::Message() << s.rate << " Hz, shapes " << s.waveform1 << "/" << s.waveform2
                                            << (EngineMath::WideLanes() ? ", four lanes" : ", two lanes"));
            ExpectAgreement(s, [](OvellePlus&) {});
        }
    }
    // Wide lanes are allowed again, so later tests start from that setting.
    EngineMath::AllowWideLanes(true);
}

// Filters never designed pass their input through; the lines' filters need not be designed
// alike (the two lines then run their filters one by one).
TEST(OvellePlusReference, AgreesWithUndesignedAndUnevenFilters)
{
    const Settings s{44100, 1, 0, true, true, 4095, 0.6, 0.0754, 0.1131};
    {
        SCOPED_TRACE("no filters");
        ExpectAgreement(s,
                        [](OvellePlus& e)
                        {
                            e.highPass[0] = {};
                            e.highPass[1] = {};
                            e.lowPass[0] = {};
                            e.lowPass[1] = {};
                        });
    }
    {
        SCOPED_TRACE("one line filtered");
        ExpectAgreement(s,
                        [](OvellePlus& e)
                        {
                            e.highPass[1] = {};
                            e.lowPass[0] = {};
                        });
    }
}

} // namespace
