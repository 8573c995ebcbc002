#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/AudioProcessor.h"
#include "engine/OvellePlus.h"

#include "tests/CountingAllocator.h"

namespace
{

// An effect with memory from frame to frame (a one-pole smoother per channel) and no
// allocation: any fault in how a long block is cut into chunks shows in its output.
class SmoothingProcessor final : public AudioProcessor
{
public:
    double state[2] = {0.0, 0.0};
    void ProcessEffect(double* frames, int frameCount) override
    {
        for (int i = 0; i < frameCount; ++i)
            for (int c = 0; c < 2; ++c)
            {
                state[c] = 0.9 * state[c] + 0.1 * frames[2 * i + c];
                frames[2 * i + c] = state[c] - 0.5 * frames[2 * i + c];
            }
    }
    void PrepareForRate() override {}
};

std::vector<double> Signal(int frames)
{
    std::vector<double> v(2 * frames);
    unsigned seed = 12345;
    for (double& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    }
    return v;
}

void Configure(SmoothingProcessor& p, int factor)
{
    p.SetSampleRate(48000);
    p.SetOversampling(factor);
    p.ResetFilters();
    p.SetMix(0.6);
    p.SetInputGainDb(-3.0);
    p.SetOutputGainDb(2.0);
}

} // namespace

// A long block cut into chunks (by a small reservation, or by no reservation at all) gives the
// same samples as the block processed whole.
TEST(AudioProcessorBlocks, ChunkedBlocksMatchWholeBlocks)
{
    const int frames = 5000;
    const std::vector<double> input = Signal(frames);
    for (int factor : {1, 2, 4})
    {
        SCOPED_TRACE(factor);
        SmoothingProcessor whole;
        Configure(whole, factor);
        whole.ReserveBlock(frames);
        std::vector<double> expected = input;
        whole.ProcessBlock(expected.data(), frames);

        for (int reserve : {0, 1, 7, 256, 1000})
        {
            SCOPED_TRACE(reserve);
            SmoothingProcessor chunked;
            Configure(chunked, factor);
            chunked.ReserveBlock(reserve);
            std::vector<double> out = input;
            chunked.ProcessBlock(out.data(), frames);
            EXPECT_EQ(out, expected);
        }

        // Host blocks of uneven lengths, one after another, make the same stream too.
        SmoothingProcessor host;
        Configure(host, factor);
        host.ReserveBlock(512);
        std::vector<double> out = input;
        const int lengths[] = {1, 511, 512, 513, 64, 3000};
        int done = 0;
        for (int n : lengths)
        {
            host.ProcessBlock(out.data() + 2 * done, std::min(n, frames - done));
            done += std::min(n, frames - done);
        }
        host.ProcessBlock(out.data() + 2 * done, frames - done);
        EXPECT_EQ(out, expected);
    }
}

// ProcessBlock allocates nothing: after a reservation, for blocks shorter and longer than it,
// at factor 1 and oversampled, and with nothing reserved.
TEST(AudioProcessorBlocks, ProcessBlockAllocatesNothing)
{
    std::vector<double> block = Signal(4096);
    for (int factor : {1, 2, 4})
    {
        for (int reserve : {0, 256})
        {
            SmoothingProcessor p;
            Configure(p, factor);
            p.ReserveBlock(reserve);
            for (int n : {0, 1, 100, 256, 257, 4096})
            {
                const long before = gAllocations.load();
                p.ProcessBlock(block.data(), n);
                EXPECT_EQ(gAllocations.load() - before, 0)
                    << "factor " << factor << ", reserved " << reserve << ", block " << n;
            }
        }
    }
    // The counter does see allocations (the test would catch one).
    const long before = gAllocations.load();
    SmoothingProcessor p;
    p.ReserveBlock(64);
    EXPECT_GT(gAllocations.load() - before, 0);
}

// Reserving less than already held keeps the storage; a later factor change only shortens the
// chunks.
TEST(AudioProcessorBlocks, ReservationSurvivesSmallerRequestsAndFactorChanges)
{
    SmoothingProcessor p;
    Configure(p, 1);
    p.ReserveBlock(1024);
    long before = gAllocations.load();
    p.ReserveBlock(512);
    p.ReserveBlock(0);
    p.ReserveBlock(-5);
    EXPECT_EQ(gAllocations.load() - before, 0);

    SmoothingProcessor reference;
    Configure(reference, 4);
    reference.ReserveBlock(1024);
    Configure(p, 4);
    std::vector<double> a = Signal(1024);
    std::vector<double> b = a;
    before = gAllocations.load();
    p.ProcessBlock(a.data(), 1024);
    EXPECT_EQ(gAllocations.load() - before, 0);
    reference.ProcessBlock(b.data(), 1024);
    EXPECT_EQ(a, b);
}

// The delay engine's block path allocates nothing either, with every part of the effect on and
// the LFOs following a playing transport, for blocks of every length.
TEST(AudioProcessorBlocks, DelayEngineAllocatesNothing)
{
    OvellePlus engine;
    engine.SetSampleRate(48000);
    engine.SetOversampling(1);
    engine.ResetFilters();
    engine.ReserveBlock(512);
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        for (int c = 0; c < 2; ++c)
        {
            engine.timeModDepth[lfo][c] = 0.002;
            engine.feedbackModDepth[lfo][c] = 0.5;
        }
        engine.SetLfoDivision(4, lfo);
    }
    engine.lfoWaveform[1] = 1;
    engine.feedbackDrive = 3.5;
    engine.adLevels = 4095;
    engine.dynamicMode = true;
    engine.SetHighPassCutoff(200.0);
    engine.SetLowPassCutoff(12000.0);
    std::vector<double> block = Signal(4096);
    for (int n : {1, 37, 512, 513, 4096})
    {
        for (int waveform = 0; waveform < 4; ++waveform)
        {
            engine.lfoWaveform[0] = waveform;
            const long before = gAllocations.load();
            engine.SetTempo(100.0 + n % 7);
            engine.SetHostPosition(1.5 * n);
            engine.SetTransportStopped(n % 2 == 0);
            engine.ProcessBlock(block.data(), n);
            EXPECT_EQ(gAllocations.load() - before, 0) << "block " << n << ", waveform " << waveform;
        }
    }
}
