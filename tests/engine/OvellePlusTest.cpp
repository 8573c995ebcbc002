#include "engine/OvellePlus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The plug-in's reset: host rate, factor 1, fresh resampling designs.
std::unique_ptr<OvellePlus> MakeEngine(int rate)
{
    auto engine = std::make_unique<OvellePlus>();
    engine->SetSampleRate(rate);
    engine->SetOversampling(1);
    engine->ResetFilters();
    return engine;
}

// An engine whose lines are plain delays: no feedback, no A/D steps, filters never designed.
std::unique_ptr<OvellePlus> MakePlainDelay(int rate, double delayTime)
{
    auto engine = MakeEngine(rate);
    engine->feedback[0] = engine->feedback[1] = 0.0;
    engine->adEmulation = false;
    engine->delayTime[0] = engine->delayTime[1] = delayTime;
    return engine;
}

// Interleaved stereo block of `frames` frames of silence.
std::vector<double> Silence(int frames)
{
    return std::vector<double>(static_cast<std::size_t>(frames) * 2, 0.0);
}

double Left(const std::vector<double>& block, int frame)
{
    return block[static_cast<std::size_t>(frame) * 2];
}
double Right(const std::vector<double>& block, int frame)
{
    return block[static_cast<std::size_t>(frame) * 2 + 1];
}

bool AllFinite(const std::vector<double>& block)
{
    return std::all_of(block.begin(), block.end(), [](double x) { return std::isfinite(x); });
}

double Peak(const std::vector<double>& block)
{
    double peak = 0.0;
    for (double x : block)
    {
        peak = std::max(peak, std::fabs(x));
    }
    return peak;
}

bool LineAllZero(const OvellePlus& engine, int c)
{
    const double* line = engine.line[c];
    return std::all_of(line, line + engine.lineLength + 1, [](double x) { return x == 0.0; });
}

bool LineAllFinite(const OvellePlus& engine, int c)
{
    const double* line = engine.line[c];
    return std::all_of(line, line + engine.lineLength + 1, [](double x) { return std::isfinite(x); });
}

// The line's read position for a fixed delay time: p, its whole part n and the weight a.
struct Read
{
    double p;
    int n;
    double a;
};
Read ReadFor(double delayTime, int lineLength)
{
    const double p = std::min(1.0, std::max(0.0006, delayTime)) * lineLength;
    const int n = static_cast<int>(std::floor(p));
    return {p, n, 1 - (p - n)};
}

// "Everything on": both LFOs on time and feedback of both lines, distortion 50 %, 12-bit A/D,
// Dynamic mode, high-pass 200 Hz, low-pass 12 kHz.
void EverythingOn(OvellePlus& engine)
{
    engine.delayTime[0] = 0.0754;
    engine.delayTime[1] = 0.1131;
    engine.feedback[0] = 0.62;
    engine.feedback[1] = 0.55;
    engine.feedbackPan[0][0] = 0.7;
    engine.feedbackPan[0][1] = 0.3;
    engine.feedbackPan[1][0] = 0.25;
    engine.feedbackPan[1][1] = 0.75;
    engine.delayPan[0][0] = 0.8;
    engine.delayPan[0][1] = 0.2;
    engine.delayPan[1][0] = 0.35;
    engine.delayPan[1][1] = 0.65;
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        for (int c = 0; c < 2; ++c)
        {
            engine.timeModDepth[lfo][c] = 0.0015 + 0.0004 * lfo + 0.0002 * c;
            engine.feedbackModDepth[lfo][c] = 0.4 + 0.1 * lfo - 0.05 * c;
        }
    }
    engine.lfoWaveform[0] = 1; // triangle
    engine.lfoWaveform[1] = 3; // saw
    engine.SetLfoFrequency(2.3, 0);
    engine.SetLfoFrequency(0.7, 1);
    engine.feedbackDrive = 0.5 * 5.0 + 1.0;
    engine.adEmulation = true;
    engine.adLevels = 4095;
    engine.dynamicMode = true;
    engine.SetHighPassCutoff(200.0);
    engine.SetLowPassCutoff(12000.0);
}

std::vector<double> Noise(int frames, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> sample(-amplitude, amplitude);
    std::vector<double> block(static_cast<std::size_t>(frames) * 2);
    for (double& x : block)
    {
        x = sample(random);
    }
    return block;
}

TEST(OvellePlus, ConstructionGivesParameterDefaultsAndSilenceBeforePreparation)
{
    OvellePlus engine;
    EXPECT_EQ(0.1, engine.delayTime[0]);
    EXPECT_EQ(0.1, engine.delayTime[1]);
    EXPECT_EQ(0.3, engine.feedback[0]);
    EXPECT_EQ(0.3, engine.feedback[1]);
    const double identity[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
    for (int i = 0; i < 2; ++i)
    {
        for (int j = 0; j < 2; ++j)
        {
            EXPECT_EQ(identity[i][j], engine.delayPan[i][j]);
            EXPECT_EQ(identity[i][j], engine.feedbackPan[i][j]);
            EXPECT_EQ(0.0, engine.timeModDepth[i][j]);
            EXPECT_EQ(0.0, engine.feedbackModDepth[i][j]);
        }
    }
    EXPECT_EQ(1.0, engine.feedbackDrive);
    EXPECT_TRUE(engine.adEmulation);
    EXPECT_EQ(65535, engine.adLevels);
    EXPECT_EQ(1.0, engine.lfoFrequency[0]);
    EXPECT_EQ(1.0, engine.lfoFrequency[1]);
    EXPECT_EQ(0, engine.lfoWaveform[0]);
    EXPECT_FALSE(engine.dynamicMode);
    EXPECT_EQ(0, engine.preparedSampleRate);
    EXPECT_EQ(0, engine.lineLength);
    EXPECT_EQ(1000.0, engine.sine[0].frequency);

    std::vector<double> block = Noise(300, 1);
    engine.ProcessBlock(block.data(), 300);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](double x) { return x == 0.0; }));
    EXPECT_EQ(0, engine.writeIndex[0]);
    EXPECT_EQ(0.0, engine.follower[0].level);
    EXPECT_EQ(-1, engine.sine[0].counter);
}

TEST(OvellePlus, PreparationFigures)
{
    // Lines of 5000 ms; followers reach 99 % in 10 ms (attack) and 500 ms (release); the saw's
    // DC blocker pole 1 - π / rate.
    const struct
    {
        int rate;
        int lineLength;
        double attack;
        double release;
    } cases[] = {
        {44100, 220500, 0.9896117714845641, 0.9997911705523049},
        {48000, 240000, 0.990451772034801, 0.9998081363171082},
        {96000, 480000, std::pow(0.01, 1 / 960.0), std::pow(0.01, 1 / 48000.0)},
    };
    for (const auto& c : cases)
    {
        auto engine = MakeEngine(c.rate);
        EXPECT_EQ(c.lineLength, engine->lineLength) << c.rate;
        EXPECT_EQ(c.rate, engine->preparedSampleRate);
        for (int side = 0; side < 2; ++side)
        {
            EXPECT_EQ(0, engine->writeIndex[side]);
            EXPECT_TRUE(LineAllZero(*engine, side));
            EXPECT_EQ(c.rate, engine->follower[side].sampleRate);
            EXPECT_NEAR(c.attack, engine->follower[side].attack, 1e-15) << c.rate;
            EXPECT_NEAR(c.release, engine->follower[side].release, 1e-15) << c.rate;
        }
        for (int lfo = 0; lfo < 2; ++lfo)
        {
            EXPECT_EQ(c.rate, engine->sine[lfo].sampleRate);
            EXPECT_EQ(c.rate, engine->square[lfo].sampleRate);
            EXPECT_EQ(c.rate, engine->triangle[lfo].sampleRate);
            EXPECT_EQ(c.rate, engine->triangle[lfo].smoothingRate);
            EXPECT_EQ(c.rate, engine->saw[lfo].sampleRate);
            EXPECT_EQ(-3.141592653589793 / c.rate + 1.0, engine->saw[lfo].dcCoefficient);
        }
    }
    EXPECT_EQ(0.9999287620713472, MakeEngine(44100)->saw[1].dcCoefficient);
}

TEST(OvellePlus, SameRatePreparationKeepsARunningEcho)
{
    auto engine = MakePlainDelay(44100, 0.1); // 22050 frames
    std::vector<double> block = Silence(10000);
    block[0] = 0.75;
    engine->ProcessBlock(block.data(), 10000);
    const std::vector<double> line0(engine->line[0], engine->line[0] + engine->lineLength + 1);
    const int write = engine->writeIndex[0];
    const double state = engine->allpassState[0];

    // The plug-in resets whenever the block length changes; the factor may change in between.
    engine->SetSampleRate(44100);
    engine->SetOversampling(2);
    engine->SetOversampling(1);
    engine->ResetFilters();
    EXPECT_EQ(write, engine->writeIndex[0]);
    EXPECT_EQ(state, engine->allpassState[0]);
    EXPECT_TRUE(std::equal(line0.begin(), line0.end(), engine->line[0]));

    block = Silence(20000);
    engine->ProcessBlock(block.data(), 20000);
    EXPECT_EQ(0.75, Left(block, 22050 - 10000));
    EXPECT_EQ(0.0, Left(block, 22050 - 10001));

    // A new rate clears.
    engine->SetSampleRate(48000);
    engine->SetOversampling(1);
    EXPECT_EQ(240000, engine->lineLength);
    EXPECT_TRUE(LineAllZero(*engine, 0));
    EXPECT_EQ(0, engine->writeIndex[0]);
}

TEST(OvellePlus, RatesThatCannotBeHeldAreRefused)
{
    auto engine = MakePlainDelay(44100, 0.1);
    std::vector<double> block = Silence(100);
    block[0] = 1.0;
    engine->ProcessBlock(block.data(), 100);
    double* const before = engine->line[0];
    // Below 1 Hz, and a line too long for a 32-bit index.
    for (int rate : {0, -44100, 500000000})
    {
        engine->SetSampleRate(rate);
        engine->SetOversampling(1);
        EXPECT_EQ(44100, engine->preparedSampleRate) << rate;
        EXPECT_EQ(220500, engine->lineLength) << rate;
        EXPECT_EQ(before, engine->line[0]) << rate;
        EXPECT_EQ(100, engine->writeIndex[0]) << rate;
    }
    // Blocks still run on the old lines, and the next good reset prepares again.
    block = Silence(22000);
    engine->ProcessBlock(block.data(), 22000);
    EXPECT_EQ(1.0, Left(block, 22050 - 100));
    engine->SetSampleRate(48000);
    engine->SetOversampling(1);
    EXPECT_EQ(48000, engine->preparedSampleRate);
}

TEST(OvellePlus, FrameCountZeroTouchesNothing)
{
    auto engine = MakeEngine(44100);
    std::vector<double> block = Noise(10, 2);
    engine->ProcessBlock(block.data(), 10);
    const std::vector<double> input = Noise(4, 3);
    std::vector<double> copy = input;
    const int counter = engine->sine[0].counter;
    const double level = engine->follower[0].level;
    const int write = engine->writeIndex[1];
    engine->ProcessEffect(copy.data(), 0);
    engine->ProcessBlock(copy.data(), 0);
    EXPECT_EQ(input, copy);
    EXPECT_EQ(counter, engine->sine[0].counter);
    EXPECT_EQ(level, engine->follower[0].level);
    EXPECT_EQ(write, engine->writeIndex[1]);
}

TEST(OvellePlus, ImpulseComesBackWhereTheFractionalReadSays)
{
    // Each delay in whole milliseconds (or half) over the 5000 ms line; the read p = t × L gives
    // n = floor(p) and a = 1 - (p - n); an impulse returns as a at frame n, then 1 - a² (the
    // first-order allpass interpolator), and nothing before frame n.
    const double delays[] = {3.0, 250.0, 1000.5, 5000.0};
    for (int rate : {44100, 48000})
    {
        for (double ms : delays)
        {
            const double time = ms / 5000.0;
            auto engine = MakePlainDelay(rate, time);
            const Read read = ReadFor(time, engine->lineLength);
            const int frames = read.n + 3;
            std::vector<double> block = Silence(frames);
            block[0] = 1.0;  // left
            block[1] = -0.5; // right
            engine->ProcessBlock(block.data(), frames);
            int firstLeft = -1;
            int firstRight = -1;
            for (int f = 0; f < frames && (firstLeft < 0 || firstRight < 0); ++f)
            {
                if (firstLeft < 0 && Left(block, f) != 0.0)
                    firstLeft = f;
                if (firstRight < 0 && Right(block, f) != 0.0)
                    firstRight = f;
            }
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << ms << " ms");
            EXPECT_EQ(read.n, firstLeft);
            EXPECT_EQ(read.n, firstRight);
            EXPECT_EQ(read.a, Left(block, read.n));
            EXPECT_EQ(-0.5 * read.a, Right(block, read.n));
            EXPECT_NEAR(1 - read.a * read.a, Left(block, read.n + 1), 1e-12);
            if (read.a == 1.0)
            { // a whole-sample delay comes back once
                EXPECT_EQ(0.0, Left(block, read.n + 1));
                EXPECT_EQ(0.0, Left(block, read.n + 2));
            }
        }
    }
}

TEST(OvellePlus, ReadFiguresAt44100)
{
    // 500 ms is a whole-sample read; 3 ms lands between samples.
    const Read whole = ReadFor(0.1, 220500);
    EXPECT_EQ(22050.0, whole.p);
    EXPECT_EQ(22050, whole.n);
    EXPECT_EQ(1.0, whole.a);
    const Read shortest = ReadFor(0.0006, 220500);
    EXPECT_EQ(132.29999999999998, shortest.p);
    EXPECT_EQ(132, shortest.n);
    EXPECT_EQ(0.700000000000017, shortest.a);

    // The whole-sample delay reproduces a signal; (x + y) - y may differ from x in the last
    // place, so a signal other than an impulse comes back to rounding.
    auto engine = MakePlainDelay(44100, 0.1);
    std::vector<double> input = Noise(30000, 4);
    std::vector<double> block = input;
    engine->ProcessBlock(block.data(), 30000);
    for (int f = 22050; f < 30000; ++f)
    {
        ASSERT_NEAR(Left(input, f - 22050), Left(block, f), 1e-15) << f;
        ASSERT_NEAR(Right(input, f - 22050), Right(block, f), 1e-15) << f;
    }
}

TEST(OvellePlus, PansRouteEachLine)
{
    // delayPan[line] = {to left, to right}; feedbackPan[line] = {into line 0, into line 1}.
    auto engine = MakePlainDelay(44100, 0.01); // 2205 frames
    engine->delayPan[0][0] = 0.25;
    engine->delayPan[0][1] = 0.75;
    engine->feedback[1] = 0.5;
    engine->feedbackPan[0][0] = 0.0;
    engine->feedbackPan[0][1] = 1.0;
    std::vector<double> block = Silence(5000);
    block[0] = 1e-6; // small enough for the distortion to be linear to 1e-12
    engine->ProcessBlock(block.data(), 5000);
    EXPECT_EQ(0.25e-6, Left(block, 2205));
    EXPECT_DOUBLE_EQ(0.75e-6, Right(block, 2205));
    // Line 0's echo fed into line 1 at half the amount, through the distortion's 1 / atan(1).
    EXPECT_NEAR(0.5e-6 / std::atan(1.0), Right(block, 4410), 1e-18);
    EXPECT_EQ(0.0, Left(block, 4410));
}

TEST(OvellePlus, DistortionGainAndBound)
{
    // The loop's second echo is the first one through atan(x × drive) / atan(drive): small
    // signals gain drive / atan(drive); the largest possible result is (π/2) / atan(drive).
    const struct
    {
        double drive;
        double smallGain;
        double bound;
    } cases[] = {
        {1.0, 1.2732395447351628, 2.0},
        {6.0, 4.268495026221767, 1.117489384688573},
    };
    for (const auto& c : cases)
    {
        for (double impulse : {1e-9, 1e12})
        {
            auto engine = MakePlainDelay(44100, 0.01);
            engine->feedback[0] = 1.0;
            engine->feedbackDrive = c.drive;
            std::vector<double> block = Silence(4411);
            block[0] = impulse;
            engine->ProcessBlock(block.data(), 4411);
            ASSERT_EQ(impulse, Left(block, 2205));
            const double second = Left(block, 4410);
            if (impulse < 1.0)
            {
                EXPECT_NEAR(c.smallGain, second / impulse, 1e-9) << c.drive;
            }
            else
            {
                EXPECT_LE(second, c.bound + 1e-15) << c.drive;
                EXPECT_NEAR(c.bound, second, 1e-9) << c.drive;
            }
        }
    }
}

TEST(OvellePlus, AdEmulationRoundsHalvesAwayFromZero)
{
    // N / levels - 1 with N = (x + 1) × levels rounded; the echo of an impulse through a
    // whole-sample delay shows the value written.
    const struct
    {
        int levels;
        double in;
        double out;
    } cases[] = {
        {65535, 0.0, 0.0},
        {65535, 1.0, 1.0},
        {65535, -1.0, -1.0},
        {65535, 0.5, 0.5000076295109483}, // 98302.5 rounds up to 98303
        {65535, 2.0, 2.0},                // not clipped
        {255, 0.5, 0.5019607843137255},
        {255, -1.5, -1.5019607843137255},  // -127.5 rounds down to -128
        {4095, -0.5, -0.4998778998778999}, // 2047.5 rounds up to 2048
    };
    for (const auto& c : cases)
    {
        auto engine = MakePlainDelay(44100, 0.1);
        engine->adEmulation = true;
        engine->adLevels = c.levels;
        std::vector<double> block = Silence(22051);
        block[0] = c.in;
        engine->ProcessBlock(block.data(), 22051);
        EXPECT_EQ(c.out, Left(block, 22050)) << c.levels << " " << c.in;
    }

    // Any input: the value written into the line is the formula with the library's rounding.
    for (int levels : {16777215, 255})
    {
        auto engine = MakePlainDelay(44100, 0.1);
        engine->adEmulation = true;
        engine->adLevels = levels;
        std::vector<double> input = Noise(22050, 5, 3.0);
        for (int f = 0; f < 64; ++f)
        { // at or next to halves of the grid
            input[static_cast<std::size_t>(f) * 2] = (f - 32 + 0.5) / levels - 1;
        }
        std::vector<double> block = input;
        engine->ProcessBlock(block.data(), 22050);
        for (int f = 0; f < 22050; ++f)
        {
            const double x = Left(input, f);
            const double expected = std::round((x + 1) * levels) / levels - 1;
            ASSERT_EQ(expected, engine->line[0][f]) << levels << " " << x;
        }
    }
}

TEST(OvellePlus, DynamicModeScalesBothLinesByTheSameFollowedLevel)
{
    // Both followers take B = |(l + r) / 2 × 1.5799999999999998|; Dynamic mode multiplies each
    // line's input by the level after this frame's update.
    auto engine = MakePlainDelay(44100, 0.1);
    engine->dynamicMode = true;
    const int frames = 44100 * 2;
    std::vector<double> input = Silence(frames);
    for (int f = 0; f < 44100; ++f)
    {
        input[static_cast<std::size_t>(f) * 2] = 1.0;
        input[static_cast<std::size_t>(f) * 2 + 1] = 1.0;
    }
    std::vector<double> block = input;
    engine->ProcessBlock(block.data(), frames);

    const double attack = engine->follower[0].attack;
    const double release = engine->follower[0].release;
    double level = 0.0;
    std::vector<double> levels(frames);
    for (int f = 0; f < frames; ++f)
    {
        const double b = std::fabs((0.0 + Left(input, f) + Right(input, f)) / 2.0 * 1.5799999999999998);
        const double c = b > level ? attack : release;
        level = level * c + b * (1 - c);
        levels[f] = level;
    }
    // Written into the lines (no feedback, no A/D steps): the input times the level.
    for (int f = 0; f < frames; ++f)
    {
        ASSERT_EQ(Left(input, f) * levels[f], engine->line[0][f]) << f;
        ASSERT_EQ(engine->line[0][f], engine->line[1][f]) << f;
    }
    // A steady 1.0 drives the gain toward 1.58; silence lets it fall to 1 % in 500 ms.
    EXPECT_NEAR(1.5799999999999998, levels[44099], 1e-12);
    EXPECT_NEAR(0.01 * levels[44099], levels[44099 + 22050], 1e-6);
    EXPECT_EQ(levels[frames - 1], engine->dynamicGain[0]);
    EXPECT_EQ(levels[frames - 1], engine->dynamicGain[1]);
}

TEST(OvellePlus, OnlyTheChosenOscillatorMoves)
{
    auto engine = MakeEngine(44100);
    engine->SetLfoFrequency(3.0, 0);
    engine->SetLfoFrequency(1.0, 1);
    std::vector<double> block = Silence(100);
    engine->ProcessBlock(block.data(), 100);
    EXPECT_EQ(99, engine->sine[0].counter);
    EXPECT_EQ(-1, engine->square[0].counter);
    EXPECT_EQ(99, engine->sine[1].counter); // LFO 2 runs too, at its own rate
    const double sinePhase = engine->sine[0].phase;

    engine->lfoWaveform[0] = 2;
    engine->ProcessBlock(block.data(), 50);
    EXPECT_EQ(99, engine->sine[0].counter);
    EXPECT_EQ(sinePhase, engine->sine[0].phase);
    EXPECT_EQ(49, engine->square[0].counter);
    EXPECT_EQ(-1, engine->triangle[0].counter);
    EXPECT_EQ(-1, engine->saw[0].counter);

    engine->lfoWaveform[0] = 0;
    engine->ProcessBlock(block.data(), 1);
    EXPECT_EQ(100, engine->sine[0].counter);
    EXPECT_EQ(sinePhase + engine->sine[0].phaseIncrement, engine->sine[0].phase);
    EXPECT_EQ(49, engine->square[0].counter);
}

TEST(OvellePlus, FeedbackOffsetFollowsTheReceivingLine)
{
    // LFO 1 held at -1 (a square at the bottom of its cycle): an offset of depth × -1 scales the
    // receiving line's feedback by (1 - depth), so depth 1 cuts it and depth 2 inverts it.
    const struct
    {
        double depth;
        double factor;
    } cases[] = {
        {0.0, 1.0},
        {0.5, 0.5},
        {1.0, 0.0},
        {2.0, -1.0},
    };
    for (const auto& c : cases)
    {
        auto engine = MakePlainDelay(44100, 0.01);
        engine->feedback[0] = 1.0;
        engine->lfoWaveform[0] = 2;
        engine->square[0].phase = 4.71238898038469; // 3π/2
        engine->square[0].phaseIncrement = 0.0;
        engine->feedbackModDepth[0][0] = c.depth;
        engine->feedbackModDepth[0][1] = 3.0; // line 1 receives nothing here
        std::vector<double> block = Silence(4411);
        block[0] = 1e-9;
        engine->ProcessBlock(block.data(), 4411);
        EXPECT_NEAR(c.factor * 1e-9 / std::atan(1.0), Left(block, 4410), 1e-20) << c.depth;
        if (c.depth == 1.0)
        {
            EXPECT_EQ(0.0, Left(block, 4410));
        }
    }
}

TEST(OvellePlus, BlockSplitsGiveIdenticalOutput)
{
    const int frames = 44100 * 2;
    const std::vector<double> input = Noise(frames, 6);
    auto run = [&](const std::vector<int>& sizes)
    {
        auto engine = MakeEngine(44100);
        EverythingOn(*engine);
        engine->ReserveBlock(4096);
        std::vector<double> block = input;
        int done = 0;
        std::size_t i = 0;
        while (done < frames)
        {
            const int n = std::min(sizes[i++ % sizes.size()], frames - done);
            engine->ProcessBlock(block.data() + static_cast<std::size_t>(done) * 2, n);
            done += n;
        }
        return block;
    };
    const std::vector<double> whole = run({frames});
    ASSERT_TRUE(AllFinite(whole));
    ASSERT_GT(*std::max_element(whole.begin(), whole.end()), 0.01);

    std::mt19937 random(7);
    std::uniform_int_distribution<int> size(0, 3000);
    std::vector<int> randomSizes(200);
    for (int& n : randomSizes)
    {
        n = size(random);
    }
    const std::vector<std::vector<int>> splits = {{1}, {37}, {512}, randomSizes};
    for (const auto& split : splits)
    {
        const std::vector<double> out = run(split);
        EXPECT_EQ(0, std::memcmp(whole.data(), out.data(), whole.size() * sizeof(double)))
            << "split starting " << split[0];
    }
}

TEST(OvellePlus, NonFiniteInputCountsAsSilence)
{
    const int frames = 30000;
    std::vector<double> dirty = Noise(frames, 8);
    std::vector<double> clean = dirty;
    const int bad[] = {0, 1, 777, 5001, 22050, 22051, 29999};
    const double values[] = {kNaN, kInf, -kInf};
    for (std::size_t k = 0; k < std::size(bad); ++k)
    {
        dirty[static_cast<std::size_t>(bad[k]) * 2 + k % 2] = values[k % 3];
        clean[static_cast<std::size_t>(bad[k]) * 2 + k % 2] = 0.0;
    }
    auto a = MakeEngine(44100);
    auto b = MakeEngine(44100);
    EverythingOn(*a);
    EverythingOn(*b);
    a->ProcessEffect(dirty.data(), frames);
    b->ProcessEffect(clean.data(), frames);
    EXPECT_TRUE(AllFinite(dirty));
    EXPECT_EQ(0, std::memcmp(dirty.data(), clean.data(), dirty.size() * sizeof(double)));
}

TEST(OvellePlus, HugeInputNeverLeavesNonFiniteState)
{
    // 1e300 is finite but overflows once scaled by Dynamic mode or the A/D steps: the line that
    // would take it is cleared instead, and with it the follower that would scale what comes
    // next, so both runs are back to small output.
    for (bool dynamic : {false, true})
    {
        auto engine = MakeEngine(44100);
        EverythingOn(*engine);
        engine->dynamicMode = dynamic;
        std::vector<double> block = Noise(44100, 9);
        for (int f : {100, 101, 102})
        {
            block[static_cast<std::size_t>(f) * 2] = 1e300;
            block[static_cast<std::size_t>(f) * 2 + 1] = -1e300;
        }
        block[5000 * 2] = block[5000 * 2 + 1] = 1e300;
        engine->ProcessBlock(block.data(), 44100);
        EXPECT_TRUE(AllFinite(block)) << dynamic;
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE(LineAllFinite(*engine, c)) << dynamic;
            EXPECT_TRUE(std::isfinite(engine->allpassState[c]));
            EXPECT_TRUE(std::isfinite(engine->follower[c].level));
        }
        // Ten seconds of clean input later the output is clean and bounded again.
        for (int second = 0; second < 10; ++second)
        {
            block = Noise(44100, 10 + second, 0.1);
            engine->ProcessBlock(block.data(), 44100);
        }
        EXPECT_TRUE(AllFinite(block));
        EXPECT_LT(Peak(block), 10.0) << dynamic;
    }
}

TEST(OvellePlus, AWriteBeyondWhatTheHostCanTakeClearsItsLineAndTheFollower)
{
    // Dynamic mode squares a sample, in effect: 1e30 (a float a host may send) is written as
    // some 1e58, which as the host's 32-bit sample is an infinity. Such a write counts as 0, and
    // the line, its all-pass state and the follower are cleared, so what follows is the input's
    // own echo.
    auto engine = MakeEngine(44100);
    EverythingOn(*engine);
    engine->dynamicMode = true;
    engine->delayTime[0] = engine->delayTime[1] = 0.01; // 50 ms
    std::vector<double> block = Noise(44100, 12);
    block[1000 * 2] = 1e30;
    engine->ProcessEffect(block.data(), 44100);
    EXPECT_LT(Peak(block), 10.0);
    EXPECT_LT(engine->follower[0].level, 10.0);
    EXPECT_EQ(engine->follower[0].level, engine->follower[1].level);
}

TEST(OvellePlus, AWriteBeyondRangeClearsThatLanesAllPassStateOnly)
{
    // A hostile sample as a block's last frame, on one side, against the same block with silence
    // there. One that would be written beyond range (huge, or made an infinity or squared by the
    // A/D steps or Dynamic mode) clears its line and that line's all-pass state, which would
    // otherwise go on ringing in the cleared line; the other line's state is as in the clean run. A host's NaN or
    // infinity is silence from the start and clears nothing. The reads come before the write,
    // so the block's output is the clean run's in every case.
    const struct
    {
        const char* name;
        double sample;
        bool dynamic;
        bool clears;
    } cases[] = {
        {"NaN from the host", kNaN, false, false},
        {"infinity from the host", -kInf, false, false},
        {"huge", 1e300, false, true},
        {"the largest float a host can send", -3.4028234663852886e38, false, true},
        {"an infinity after the A/D steps", 1e306, false, true},
        {"squared far beyond range by Dynamic mode", 1e30, true, true},
    };
    constexpr int kFrames = 44100; // longer than either delay, so both states are under way
    for (const auto& c : cases)
    {
        for (int lane = 0; lane < 2; ++lane)
        {
            const std::string row = std::string(c.name) + (lane == 0 ? ", left" : ", right");
            auto dirty = MakeEngine(44100);
            auto clean = MakeEngine(44100);
            for (OvellePlus* engine : {dirty.get(), clean.get()})
            {
                EverythingOn(*engine);
                engine->dynamicMode = c.dynamic;
            }
            std::vector<double> hostile = Noise(kFrames, 21);
            std::vector<double> silent = hostile;
            hostile[static_cast<std::size_t>(kFrames - 1) * 2 + static_cast<std::size_t>(lane)] = c.sample;
            silent[static_cast<std::size_t>(kFrames - 1) * 2 + static_cast<std::size_t>(lane)] = 0.0;
            dirty->ProcessEffect(hostile.data(), kFrames);
            clean->ProcessEffect(silent.data(), kFrames);

            ASSERT_NE(0.0, clean->allpassState[lane]) << row;
            EXPECT_EQ(c.clears ? 0.0 : clean->allpassState[lane], dirty->allpassState[lane]) << row;
            EXPECT_EQ(clean->allpassState[1 - lane], dirty->allpassState[1 - lane]) << row;
            EXPECT_EQ(c.clears, LineAllZero(*dirty, lane)) << row;
            EXPECT_EQ(0, std::memcmp(hostile.data(), silent.data(), hostile.size() * sizeof(double))) << row;
        }
    }
}

TEST(OvellePlus, LineClearingIsTheSameInAnySplit)
{
    // Near the top of the double range a read, a line input or the feedback sum can stop being
    // finite; that line is cleared at that frame. Processed whole or one frame per call (which
    // leaves nothing to batch), every sample and the state afterwards agree.
    struct Scenario
    {
        const char* name;
        void (*setUp)(OvellePlus&);
        double left;
        double right;
        int frames[3]; // where the huge samples go
    };
    const Scenario scenarios[] = {
        {"read overflows", // a fractional read of two huge neighbours
         [](OvellePlus& e)
         {
             e.adEmulation = false;
             e.feedback[0] = e.feedback[1] = 0.0;
             e.delayTime[0] = e.delayTime[1] = 0.0006;
         },
         1.7e308,
         -1.7e308,
         {100, 101, 170}},
        {"line input overflows", // Dynamic mode multiplies a huge input by its huge level
         [](OvellePlus& e)
         {
             e.dynamicMode = true;
             e.delayTime[0] = 0.0006;
             e.delayTime[1] = 0.0009;
         },
         1e300,
         1e300,
         {50, 51, 140}},
        {"dynamic write beyond a host's range", // the follower is cleared mid-batch
         [](OvellePlus& e)
         {
             e.dynamicMode = true;
             e.delayTime[0] = 0.0006;
             e.delayTime[1] = 0.0009;
         },
         1e30,
         -3e29,
         {60, 61, 150}},
        {"feedback sum is not a number", // +inf and -inf from the two lines meet
         [](OvellePlus& e)
         {
             e.adEmulation = false;
             e.feedback[0] = e.feedback[1] = 1.0;
             e.feedbackPan[1][0] = 1.0;
             e.feedbackPan[0][1] = 1.0;
             e.feedbackModDepth[0][0] = e.feedbackModDepth[0][1] = 1.0;
             e.lfoWaveform[0] = 2;
             e.square[0].phase = 1.5707963267948966; // held at +1
             e.square[0].phaseIncrement = 0.0;
             e.delayTime[0] = e.delayTime[1] = 0.0006;
         },
         1.5e308,
         -1.5e308,
         {70, 200, 201}},
    };
    for (const Scenario& s : scenarios)
    {
        const int frames = 1500;
        std::vector<double> input = Noise(frames, 11);
        for (int f : s.frames)
        {
            input[static_cast<std::size_t>(f) * 2] = s.left;
            input[static_cast<std::size_t>(f) * 2 + 1] = s.right;
        }
        auto whole = MakeEngine(44100);
        auto single = MakeEngine(44100);
        s.setUp(*whole);
        s.setUp(*single);
        std::vector<double> a = input;
        std::vector<double> b = input;
        whole->ProcessEffect(a.data(), frames);
        for (int f = 0; f < frames; ++f)
        {
            single->ProcessEffect(b.data() + static_cast<std::size_t>(f) * 2, 1);
        }
        EXPECT_TRUE(AllFinite(a)) << s.name;
        EXPECT_EQ(0.0, whole->line[0][0]) << s.name << ": the noise of frame 0 was cleared";
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double))) << s.name;
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE(std::equal(whole->line[c], whole->line[c] + whole->lineLength + 1, single->line[c])) << s.name;
            EXPECT_EQ(whole->allpassState[c], single->allpassState[c]) << s.name;
            EXPECT_TRUE(LineAllFinite(*whole, c)) << s.name;
        }
    }
}

TEST(OvellePlus, AClearedLineHoldsNothingOfWhatCameBefore)
{
    // A line is cleared of what was written since it was last all zero; the writes before a
    // clear may wrap around the line, and clears may follow each other closely. After the last
    // huge frame both lines are all zero, whatever the split.
    const struct
    {
        const char* name;
        std::vector<int> noiseRuns; // frames of noise before each huge frame
    } cases[] = {
        {"first clear after the lines wrapped", {1300}},
        {"a second clear soon after the first", {1300, 200}},
        {"a second clear after a wrap", {700, 600}},
        {"clears on consecutive frames", {300, 0, 0, 5}},
    };
    for (const auto& c : cases)
    {
        for (int split : {1, 7, 4096})
        {
            // 100 Hz: lines of 501 slots.
            auto engine = MakeEngine(100);
            engine->dynamicMode = true;
            engine->feedback[0] = engine->feedback[1] = 0.5;
            engine->delayTime[0] = 0.3;
            engine->delayTime[1] = 0.7;
            std::vector<double> input;
            for (std::size_t run = 0; run < c.noiseRuns.size(); ++run)
            {
                const std::vector<double> noise = Noise(c.noiseRuns[run], static_cast<unsigned>(run + 3));
                input.insert(input.end(), noise.begin(), noise.end());
                input.push_back(1e30);
                input.push_back(1e30);
            }
            const int frames = static_cast<int>(input.size() / 2);
            for (int f = 0; f < frames; f += split)
            {
                engine->ProcessEffect(input.data() + static_cast<std::size_t>(f) * 2, std::min(split, frames - f));
            }
            for (int side = 0; side < 2; ++side)
            {
                const double* line = engine->line[side];
                EXPECT_TRUE(std::all_of(line, line + engine->lineLength + 1, [](double x) { return x == 0.0; }))
                    << c.name << ", blocks of " << split << ", line " << side;
            }
        }
    }
}

TEST(OvellePlus, AReadBeyondRangeClearsAllThatWasWritten)
{
    // Two neighbouring samples near the top of the range, each within it, give an interpolated
    // read beyond it: that line is cleared of the noise written before, after a wrap and after a
    // first clear alike, so a silent tail leaves both lines all zero.
    for (int split : {1, 7, 4096})
    {
        auto engine = MakeEngine(100); // lines of 501 slots
        engine->adEmulation = false;
        engine->feedback[0] = engine->feedback[1] = 0.0;
        engine->delayTime[0] = engine->delayTime[1] = 0.3013; // 150.65 frames
        std::vector<double> input;
        for (int noiseFrames : {1300, 200})
        {
            const std::vector<double> noise = Noise(noiseFrames, static_cast<unsigned>(noiseFrames));
            input.insert(input.end(), noise.begin(), noise.end());
            input.insert(input.end(), {1.3e36, 1.3e36, 1.3e36, 1.3e36});
            input.insert(input.end(), 2 * 400, 0.0);
        }
        const int frames = static_cast<int>(input.size() / 2);
        for (int f = 0; f < frames; f += split)
        {
            engine->ProcessEffect(input.data() + static_cast<std::size_t>(f) * 2, std::min(split, frames - f));
        }
        for (int side = 0; side < 2; ++side)
        {
            const double* line = engine->line[side];
            EXPECT_TRUE(std::all_of(line, line + engine->lineLength + 1, [](double x) { return x == 0.0; }))
                << "blocks of " << split << ", line " << side;
        }
    }
}

TEST(OvellePlus, StaysBoundedAtExtremeSettings)
{
    // Cutoffs at 20 kHz with a 22.05 kHz host (above its half rate), and full feedback at drive 1
    // for 60 s: every sample stays finite and bounded.
    const struct
    {
        int rate;
        int seconds;
        bool filtersAt20k;
    } cases[] = {
        {22050, 10, true},
        {44100, 60, false},
    };
    for (const auto& c : cases)
    {
        auto engine = MakeEngine(c.rate);
        engine->feedback[0] = engine->feedback[1] = 1.0;
        engine->feedbackPan[0][1] = 0.5;
        engine->delayTime[0] = 0.0006;
        engine->timeModDepth[0][0] = 0.003;
        engine->SetLfoFrequency(10.0, 0);
        if (c.filtersAt20k)
        {
            engine->SetHighPassCutoff(20000.0);
            engine->SetLowPassCutoff(20000.0);
        }
        double peak = 0.0;
        for (int second = 0; second < c.seconds; ++second)
        {
            std::vector<double> block = Noise(c.rate, 20 + second, 1.0);
            engine->ProcessBlock(block.data(), c.rate);
            for (double x : block)
            {
                ASSERT_TRUE(std::isfinite(x)) << c.rate;
                peak = std::max(peak, std::fabs(x));
            }
        }
        EXPECT_LT(peak, 50.0) << c.rate;
        // Clean silence afterwards: nothing non-finite is left in the state.
        for (int side = 0; side < 2; ++side)
        {
            EXPECT_TRUE(LineAllFinite(*engine, side));
        }
    }
}

TEST(OvellePlus, CutoffDesignFollowsTheInternalRate)
{
    // A design at 200 Hz is a fraction of the rate at the time: 200 / 44100. After a change to
    // 88200 Hz without a new design the same filter acts at 400 Hz.
    auto engine = MakeEngine(44100);
    engine->SetHighPassCutoff(200.0);
    const double f = 200.0 / 44100.0;
    EXPECT_EQ(0.0045351473922902496, f);
    const double atCutoff = std::abs(engine->highPass[0].Response(f));
    EXPECT_NEAR(std::sqrt(0.5), atCutoff, 1e-9);
    engine->SetSampleRate(88200);
    engine->SetOversampling(1);
    EXPECT_EQ(atCutoff, std::abs(engine->highPass[1].Response(400.0 / 88200.0)));

    // Limited to 0.49 of the internal rate, so the first-order sections stay stable.
    auto low = MakeEngine(22050);
    low->SetLowPassCutoff(20000.0);
    EXPECT_NEAR(std::sqrt(0.5), std::abs(low->lowPass[0].Response(0.49)), 1e-9);
    const Dsp::Biquad& stage = low->lowPass[0].Stage(0);
    EXPECT_LT(std::fabs(stage.a1), 1.0);
}

TEST(OvellePlus, UndesignedFiltersPassTheReadUnchanged)
{
    auto engine = MakeEngine(44100);
    EXPECT_EQ(0, engine->highPass[0].StageCount());
    EXPECT_EQ(0, engine->lowPass[1].StageCount());
    const double x = 0.123456789;
    EXPECT_EQ(x, engine->highPass[0].ProcessSample(x));
    EXPECT_EQ(x, engine->lowPass[1].ProcessSample(x));
}

} // namespace
