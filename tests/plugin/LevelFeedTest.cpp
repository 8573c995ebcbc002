// What the block processing feeds the editor: the level scopes' history lengths and entries,
// the bar meters' peaks, and the LFO displays' waveforms.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/plugin/RenderRig.h"

namespace
{
// A block of `frames` stereo frames, silent except for the frames given.
std::vector<std::vector<float>> Block(int frames, std::initializer_list<std::pair<int, std::pair<float, float>>> set)
{
    std::vector<std::vector<float>> b(2, std::vector<float>(static_cast<size_t>(frames), 0.0f));
    for (const auto& [i, lr] : set)
    {
        b[0][static_cast<size_t>(i)] = lr.first;
        b[1][static_cast<size_t>(i)] = lr.second;
    }
    return b;
}
} // namespace

TEST(LevelFeeds, HistoryLengthIsFiveSecondsOfBlocks)
{
    // rate / block x 5, truncated: 44100 / 512 x 5 = 430.66; 48000 / 64 x 5 = 3750; one-frame
    // blocks keep the whole 5 x rate history the reset made.
    struct Case
    {
        float rate;
        int block;
        int shown;
    };
    for (const Case& c : {Case{44100.0f, 512, 430}, Case{48000.0f, 64, 3750}, Case{44100.0f, 1, 220500}})
    {
        RenderRig rig(c.rate);
        ASSERT_EQ(rig.Init(), AAX_SUCCESS);
        const auto& d = rig.displays;
        EXPECT_EQ(d.inputScope->SampleRate(), static_cast<int>(c.rate));
        EXPECT_EQ(d.inputScope->HistoryCapacity(), 5 * static_cast<int>(c.rate));
        const auto in = Block(c.block, {});
        auto out = in;
        rig.Render(in, out, 0, c.block);
        EXPECT_EQ(d.inputScope->HistoryLength(), c.shown) << c.rate << "/" << c.block;
        EXPECT_EQ(d.outputScope->HistoryLength(), c.shown) << c.rate << "/" << c.block;
    }
}

TEST(LevelFeeds, BlockLevelIsTheLargestMeanOfMagnitudes)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    rig.Set(kDryWet, 0.0); // output = input, so both sides see the same level
    const auto& d = rig.displays;
    const double floorDb = -36.0;

    // (|L| + |R|) / 2 per frame, the block's largest: (0.5, 0) gives 0.25, (0.25, -0.25) 0.25,
    // (0.125, 0.0625) 0.09375.
    const auto in = Block(256, {{3, {0.5f, 0.0f}}, {10, {0.25f, -0.25f}}, {200, {0.125f, 0.0625f}}});
    auto out = in;
    rig.Render(in, out, 0, 256);
    EXPECT_EQ(d.inputMeter->Peak(), 0.25);
    EXPECT_EQ(d.outputMeter->Peak(), 0.25);
    EXPECT_EQ(d.inputScope->HistoryEntry(0), ICairoOscilloscope::LevelToEntry(0.25, floorDb));
    EXPECT_EQ(d.outputScope->HistoryEntry(0), ICairoOscilloscope::LevelToEntry(0.25, floorDb));

    // A full-scale frame (1, -1) has the level 1; a silent block adds a 0 entry and leaves the
    // meters' held peaks.
    const auto loud = Block(256, {{0, {1.0f, -1.0f}}});
    rig.Render(loud, out, 0, 256);
    const auto silent = Block(256, {});
    rig.Render(silent, out, 0, 256);
    EXPECT_EQ(d.inputScope->HistoryEntry(0), ICairoOscilloscope::LevelToEntry(0.0, floorDb));
    EXPECT_EQ(d.inputScope->HistoryEntry(1), ICairoOscilloscope::LevelToEntry(1.0, floorDb));
    EXPECT_EQ(d.inputScope->HistoryEntry(2), ICairoOscilloscope::LevelToEntry(0.25, floorDb));
    EXPECT_EQ(d.inputMeter->Peak(), 1.0);
}

TEST(LevelFeeds, InputLevelScalesWhatTheInputSideShows)
{
    // The input displays see the block after the Input Level gain, exp(dB x 0.1151292546497).
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    rig.Set(kInputLevel, 1.0); // +6 dB
    const auto in = Block(64, {{5, {0.5f, 0.5f}}});
    auto out = in;
    rig.Render(in, out, 0, 64);
    EXPECT_DOUBLE_EQ(rig.displays.inputMeter->Peak(), 0.5 * std::exp(6.0 * 0.1151292546497));
}

TEST(LevelFeeds, OutputSideSeesTheProcessedBlock)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const auto in = TestSignal(2, 512);
    auto out = in;
    rig.Render(in, out, 0, 512);
    double expected = 0.0;
    for (size_t i = 0; i < 512; ++i)
        expected = std::max(expected, (std::fabs(double(out[0][i])) + std::fabs(double(out[1][i]))) * 0.5);
    // The host receives the processed block rounded to floats.
    EXPECT_NEAR(rig.displays.outputMeter->Peak(), expected, 1e-6);
    EXPECT_GT(expected, 0.0);
}

TEST(LevelFeeds, BypassStopsTheFeedsAndLengthChangesStillReset)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const auto& d = rig.displays;
    auto out = Block(512, {});
    rig.Render(Block(512, {{0, {0.5f, 0.5f}}}), out, 0, 512);
    ASSERT_EQ(d.inputMeter->Peak(), 0.5);
    EXPECT_EQ(d.inputScope->HistoryLength(), 430);

    ASSERT_GT(d.inputScope->HistoryEntry(0), 0.0);

    rig.Bypass(true);
    rig.Render(Block(256, {{0, {1.0f, 1.0f}}}), out, 0, 256);
    EXPECT_EQ(d.inputMeter->Peak(), 0.5); // no level taken while bypassed
    // The length change reset the histories to silence; nothing was pushed or re-measured since.
    EXPECT_EQ(d.inputScope->HistoryLength(), 5 * 44100);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(d.inputScope->HistoryEntry(k), 0.0) << k;
        EXPECT_EQ(d.outputScope->HistoryEntry(k), 0.0) << k;
    }
}

TEST(LevelFeeds, WaveformParametersReachTheLfoDisplays)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const auto& d = rig.displays;
    EXPECT_EQ(d.lfo1->Waveform(), ICairoOscDisplay::kSine);
    rig.Set(kLfo2Waveform, 1.0); // value 3: saw
    EXPECT_EQ(d.lfo2->Waveform(), ICairoOscDisplay::kSaw);
    EXPECT_EQ(d.lfo1->Waveform(), ICairoOscDisplay::kSine);
    rig.Set(kLfo1Waveform, 2.0 / 3.0); // value 2: square
    EXPECT_EQ(d.lfo1->Waveform(), ICairoOscDisplay::kSquare);
}
