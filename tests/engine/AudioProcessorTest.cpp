#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/AudioProcessor.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace
{

// Records what the effect was given and turns it into a known wet signal: -2 x + 0.25, so that
// dry and wet can be told apart in the output.
class RecordingProcessor final : public AudioProcessor
{
public:
    std::vector<std::vector<double>> received; // one entry per ProcessEffect call
    std::vector<int> frameCounts;
    int prepared = 0;
    unsigned mxcsrInEffect = 0;

    void ProcessEffect(double* frames, int frameCount) override
    {
        const int n = frameCount * static_cast<int>(channels);
        received.emplace_back(frames, frames + n);
        frameCounts.push_back(frameCount);
#if defined(__SSE__) || defined(__x86_64__)
        mxcsrInEffect = _mm_getcsr();
#endif
        for (int i = 0; i < n; ++i)
            frames[i] = Wet(frames[i]);
    }
    void PrepareForRate() override
    {
        ++prepared;
    }

    static double Wet(double x)
    {
        return -2.0 * x + 0.25;
    }
};

std::vector<double> Ramp(int samples)
{
    std::vector<double> v(samples);
    for (int i = 0; i < samples; ++i)
        v[i] = 0.01 * i - 0.3 * (i % 3);
    return v;
}

bool SameCoefficients(const Dsp::ChebyIILowPass<6, 2>& a, const Dsp::ChebyIILowPass<6, 2>& b)
{
    if (a.StageCount() != b.StageCount())
        return false;
    for (int s = 0; s < a.StageCount(); ++s)
    {
        const Dsp::Biquad& p = a.Stage(s);
        const Dsp::Biquad& q = b.Stage(s);
        if (p.b0 != q.b0 || p.b1 != q.b1 || p.b2 != q.b2 || p.a1 != q.a1 || p.a2 != q.a2)
            return false;
    }
    return true;
}

} // namespace

TEST(AudioProcessor, ConstructionDefaults)
{
    RecordingProcessor p;
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_EQ(p.oversampling, 1);
    EXPECT_EQ(p.channels, 2.0);
    EXPECT_EQ(p.mix, 1.0);
    EXPECT_EQ(p.inputGain, 1.0);
    EXPECT_EQ(p.outputGain, 1.0);
    EXPECT_EQ(p.upsampleFilter.StageCount(), 0);
    EXPECT_EQ(p.decimationFilter.StageCount(), 0);
}

// exp(dB * 0.1151292546497), i.e. 10^(dB/20) with ln(10)/20 to 13 decimals.
TEST(AudioProcessor, GainsInDb)
{
    struct Case
    {
        double db;
        double linear;
    };
    const Case cases[] = {
        {6.0, 1.9952623149688522},
        {-6.0, 0.5011872336272791},
        {-30.0, 0.031622776601685956},
        {0.0, 1.0},
    };
    for (const Case& c : cases)
    {
        RecordingProcessor p;
        p.SetInputGainDb(c.db);
        p.SetOutputGainDb(c.db);
        EXPECT_EQ(p.inputGain, c.linear) << c.db;
        EXPECT_EQ(p.outputGain, c.linear) << c.db;
    }
    RecordingProcessor p;
    p.SetMix(1.7); // stored unchanged, no clamp
    EXPECT_EQ(p.mix, 1.7);
}

// Factor 1: output = (wet * mix + dry * (1 - mix)) * outputGain, dry being the input after the
// input gain. Mix 1 gives the wet signal alone, mix 0 the gained input whatever the effect did.
TEST(AudioProcessor, MixAndGainsAtFactorOne)
{
    struct Case
    {
        double mix;
        double inDb;
        double outDb;
    };
    const Case cases[] = {{1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 6.0, -6.0}, {1.0, -30.0, 6.0}, {0.25, 6.0, -6.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mix);
        RecordingProcessor p;
        p.SetMix(c.mix);
        p.SetInputGainDb(c.inDb);
        p.SetOutputGainDb(c.outDb);
        const std::vector<double> input = Ramp(2 * 50);
        std::vector<double> block = input;
        p.ProcessBlock(block.data(), 50);
        ASSERT_EQ(p.frameCounts, std::vector<int>{50});
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double dry = input[i] * p.inputGain;
            EXPECT_EQ(p.received[0][i], dry);
            double expected = (RecordingProcessor::Wet(dry) * c.mix + dry * (1.0 - c.mix)) * p.outputGain;
            if (c.mix == 0.0)
                expected = input[i] * p.inputGain * p.outputGain;
            if (c.mix == 1.0 && c.outDb == 0.0)
                expected = RecordingProcessor::Wet(dry);
            EXPECT_EQ(block[i], expected) << i;
        }
    }
}

// No frames: no gain, the effect still sees one call with 0 frames, the block is untouched.
TEST(AudioProcessor, ZeroFramesLeavesTheBlockAlone)
{
    for (int factor : {1, 2})
    {
        RecordingProcessor p;
        p.SetOversampling(factor);
        p.SetInputGainDb(6.0);
        p.SetOutputGainDb(6.0);
        double block[4] = {0.5, -0.5, 0.25, 7.0};
        p.ProcessBlock(block, 0);
        EXPECT_EQ(p.frameCounts, std::vector<int>{0}) << factor;
        EXPECT_EQ(block[0], 0.5);
        EXPECT_EQ(block[1], -0.5);
        EXPECT_EQ(block[2], 0.25);
        EXPECT_EQ(block[3], 7.0);
    }
}

TEST(AudioProcessor, FactorBelowOneCountsAsOne)
{
    struct Case
    {
        int factor;
        int expected;
    };
    const Case cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {4, 4}};
    for (const Case& c : cases)
    {
        RecordingProcessor p;
        p.oversampling = 7;
        p.SetOversampling(c.factor);
        EXPECT_EQ(p.oversampling, c.expected) << c.factor;
        EXPECT_EQ(p.prepared, 1);
        // Designed for the host's half rate: 0.5 / factor of the processing rate.
        EXPECT_EQ(p.upsampleFilter.StageCount(), 3);
        EXPECT_NEAR(std::abs(p.upsampleFilter.Response(0.0)), 1.0, 1e-9);
        if (c.expected >= 2)
        {
            const double edge = 0.5 / c.expected;
            EXPECT_NEAR(20.0 * std::log10(std::abs(p.decimationFilter.Response(edge))), -9.0, 1e-6);
        }
    }
}

// Factor 1 at any rate: designed at cutoff 0.5, and no filter touches the audio (the effect sees
// exactly the gained input, the output is exactly the mix).
TEST(AudioProcessor, FactorOneRunsNoFilter)
{
    for (int rate : {22050, 44100, 96000, 192000})
    {
        SCOPED_TRACE(rate);
        RecordingProcessor p;
        p.SetSampleRate(rate);
        p.SetOversampling(1);
        p.ResetFilters();
        Dsp::ChebyIILowPass<6, 2> expected;
        ASSERT_TRUE(expected.Design({6, 1.0, 0.5, 9.0}));
        EXPECT_TRUE(SameCoefficients(p.upsampleFilter, expected));
        EXPECT_TRUE(SameCoefficients(p.decimationFilter, expected));
        p.SetMix(0.5);
        p.ReserveBlock(300);
        const std::vector<double> input = Ramp(2 * 300);
        std::vector<double> block = input;
        p.ProcessBlock(block.data(), 300);
        EXPECT_EQ(p.received[0], input);
        for (size_t i = 0; i < input.size(); ++i)
            EXPECT_EQ(block[i], RecordingProcessor::Wet(input[i]) * 0.5 + input[i] * 0.5);
    }
}

// Factor 2, 64 frames: hold to 128 frames, up-sampling filter, effect, mix, decimation filter,
// every second frame. Checked against the same steps done by hand with fresh filters.
TEST(AudioProcessor, FactorTwoHoldsFiltersAndDecimates)
{
    RecordingProcessor p;
    p.SetOversampling(2);
    p.SetMix(0.75);
    p.SetInputGainDb(-6.0);
    p.SetOutputGainDb(6.0);
    const std::vector<double> input = Ramp(2 * 64);
    std::vector<double> block = input;
    p.ProcessBlock(block.data(), 64);

    std::vector<double> held(2 * 128);
    for (int j = 0; j < 64; ++j)
        for (int m = 0; m < 2; ++m)
            for (int c = 0; c < 2; ++c)
                held[2 * (2 * j + m) + c] = input[2 * j + c] * p.inputGain;
    Dsp::ChebyIILowPass<6, 2> up;
    Dsp::ChebyIILowPass<6, 2> down;
    const Dsp::DesignRecord cutoffQuarter{6, 1.0, 0.25, 9.0};
    ASSERT_TRUE(up.Design(cutoffQuarter));
    ASSERT_TRUE(down.Design(cutoffQuarter));
    EXPECT_TRUE(SameCoefficients(p.upsampleFilter, up));
    EXPECT_TRUE(SameCoefficients(p.decimationFilter, down));
    up.FilterFrames(128, held.data());

    ASSERT_EQ(p.frameCounts, std::vector<int>{128});
    EXPECT_EQ(p.received[0], held);

    std::vector<double> mixed(held.size());
    for (size_t i = 0; i < held.size(); ++i)
        mixed[i] = RecordingProcessor::Wet(held[i]) * 0.75 + held[i] * (1.0 - 0.75);
    down.FilterFrames(128, mixed.data());
    for (int j = 0; j < 64; ++j)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(block[2 * j + c], mixed[2 * (2 * j) + c] * p.outputGain) << j;
}

// Before the filters run, frames 2j and 2j + 1 of the held block are both input frame j: with
// pass-through sections the effect sees the bare hold.
TEST(AudioProcessor, HoldRepeatsEachFrame)
{
    RecordingProcessor p;
    p.SetOversampling(2);
    p.upsampleFilter.ResetStages();
    const std::vector<double> input = Ramp(2 * 64);
    std::vector<double> block = input;
    p.ProcessBlock(block.data(), 64);
    ASSERT_EQ(p.received.size(), 1u);
    for (int j = 0; j < 64; ++j)
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ(p.received[0][2 * (2 * j) + c], input[2 * j + c]);
            EXPECT_EQ(p.received[0][2 * (2 * j + 1) + c], input[2 * j + c]);
        }
}

TEST(AudioProcessor, SampleRateAloneChangesNothingElse)
{
    RecordingProcessor p;
    p.SetOversampling(2);
    Dsp::ChebyIILowPass<6, 2> before;
    ASSERT_TRUE(before.Design({6, 1.0, 0.25, 9.0}));
    p.SetSampleRate(96000);
    EXPECT_EQ(p.sampleRate, 96000);
    EXPECT_EQ(p.oversampling, 2);
    EXPECT_EQ(p.prepared, 1);
    EXPECT_TRUE(SameCoefficients(p.upsampleFilter, before));
    EXPECT_TRUE(SameCoefficients(p.decimationFilter, before));
    p.SetOversampling(4);
    EXPECT_EQ(p.prepared, 2);
}

// ResetFilters: a fresh design for the current settings, the derived class not called, and the
// histories carrying on (a twin that never reset produces the same output).
TEST(AudioProcessor, ResetFiltersRedesignsAndKeepsHistory)
{
    RecordingProcessor fresh;
    fresh.ResetFilters();
    EXPECT_EQ(fresh.prepared, 0);
    EXPECT_EQ(fresh.upsampleFilter.StageCount(), 3);

    RecordingProcessor reset;
    RecordingProcessor twin;
    for (RecordingProcessor* p : {&reset, &twin})
    {
        p->SetOversampling(4);
        p->SetMix(0.5);
    }
    std::vector<double> a = Ramp(2 * 100);
    std::vector<double> b = a;
    reset.ProcessBlock(a.data(), 100);
    twin.ProcessBlock(b.data(), 100);
    reset.ResetFilters();
    EXPECT_EQ(reset.prepared, 1);
    std::vector<double> c = Ramp(2 * 100);
    std::vector<double> d = c;
    reset.ProcessBlock(c.data(), 100);
    twin.ProcessBlock(d.data(), 100);
    EXPECT_EQ(c, d);
}

TEST(AudioProcessor, RunsUnderFlushToZeroAndRestoresTheMode)
{
#if defined(__SSE__) || defined(__x86_64__)
    RecordingProcessor p;
    const unsigned before = _mm_getcsr();
    double block[2] = {1.0, 1.0};
    p.ProcessBlock(block, 1);
    EXPECT_EQ(p.mxcsrInEffect & 0x8040u, 0x8040u);
    EXPECT_EQ(_mm_getcsr(), before);
#else
    GTEST_SKIP() << "no MXCSR on this machine";
#endif
}

// Channel counts other than 2: mono frames are one sample wide on every path; counts below one
// leave the block untouched.
TEST(AudioProcessor, OtherChannelCounts)
{
    for (int factor : {1, 2, 4})
    {
        RecordingProcessor p;
        p.SetChannelCount(1);
        p.SetOversampling(factor);
        p.SetMix(0.0);
        std::vector<double> block(37, 0.5);
        p.ProcessBlock(block.data(), 37);
        ASSERT_EQ(p.frameCounts, std::vector<int>{37 * factor});
        EXPECT_EQ(p.received[0].size(), static_cast<size_t>(37 * factor));
        for (double v : block)
            EXPECT_TRUE(std::isfinite(v));
        if (factor == 1)
        {
            for (double v : block)
                EXPECT_EQ(v, 0.5);
        }
    }
    for (double count : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e9})
    {
        RecordingProcessor p;
        p.channels = count;
        double block[2] = {0.5, -0.5};
        p.ProcessBlock(block, 1);
        p.ReserveBlock(100);
        EXPECT_TRUE(p.received.empty());
        EXPECT_EQ(block[0], 0.5);
        EXPECT_EQ(block[1], -0.5);
    }
}
