// The state chunk and the preset slots of the real plug-in: what a save holds, what a restore
// takes and refuses, and what recalling a preset does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/aax/AAX_StateChunk.h"
#include "tests/plugin/RenderRig.h"

namespace
{
std::vector<double> Values(const BriskoOvellePlus& plug)
{
    std::vector<double> v;
    for (int i = 0; i < kParamCount; ++i)
        v.push_back(plug.GetParam(i)->Value());
    return v;
}

// A block of the given count and values.
ByteChunk Block(int32_t count, const std::vector<double>& values)
{
    ByteChunk c;
    c.PutInt32(count);
    for (double v : values)
        c.PutDouble(v);
    return c;
}

double DoubleAt(const ByteChunk& c, int pos)
{
    double v = 0.0;
    EXPECT_GE(c.GetDouble(&v, pos), 0);
    return v;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Renders the whole input as a host whose transport starts: one block stopped, then playing
// from the song's start.
std::vector<std::vector<float>> RenderFromTheStart(RenderRig& rig, const std::vector<std::vector<float>>& in)
{
    constexpr int kBlock = 512;
    const int total = static_cast<int>(in[0].size());
    std::vector<std::vector<float>> out(2, std::vector<float>(in[0].size()));
    rig.transport.SetPlaying(false);
    rig.transport.SetQuarterNotePosition(0.0);
    rig.Render(in, out, 0, kBlock);
    rig.transport.SetPlaying(true);
    for (int offset = kBlock; offset < total; offset += kBlock)
        rig.Render(in, out, offset, std::min(kBlock, total - offset));
    return out;
}

// The host's state chunk record of an instance.
std::vector<uint8_t> SavedRecord(RenderRig& rig)
{
    const AAX_CTypeID id = static_cast<AAX_CTypeID>(rig.plug->GetUniqueID());
    uint32_t size = 0;
    EXPECT_EQ(rig.plug->StateChunkSize(id, &size), AAX_SUCCESS);
    std::vector<uint8_t> record(AAX_kChunkDataOffset + size);
    EXPECT_EQ(rig.plug->CopyStateChunk(id, record.data(), uint32_t(record.size())), AAX_SUCCESS);
    AAX_SetChunkId(record.data(), id);
    return record;
}

float LargestDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float largest = 0.0f;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            largest = std::max(largest, std::fabs(a[c][i] - b[c][i]));
    return largest;
}
} // namespace

TEST(StateChunk, FreshInstanceSavesEveryDefault)
{
    RenderRig rig;
    ByteChunk chunk;
    ASSERT_TRUE(rig.plug->WriteStateChunk(&chunk));
    ASSERT_EQ(chunk.Size(), 284);
    int32_t count = 0;
    chunk.GetInt32(&count, 0);
    EXPECT_EQ(count, 35);
    for (int i = 0; i < kParamCount; ++i)
        EXPECT_EQ(DoubleAt(chunk, 4 + 8 * i), kParamTable[i].defaultValue) << i;
    EXPECT_EQ(rig.plug->ReadStateChunk(&chunk, 0), 284);
}

TEST(StateChunk, RestoreTakesWholeBlocksOnly)
{
    // A restore that runs the handler shows in the engine's mix, which a plain store of the
    // Dry/Wet value does not reach.
    struct Case
    {
        const char* what;
        ByteChunk block;
        int start;
        int result;
        bool applied; // values stored and the handler run for all 35
    };
    RenderRig probe;
    std::vector<double> full = Values(*probe.plug);
    full[kDryWet] = 80.0;
    std::vector<double> forty = full;
    forty.resize(40, 7.0);
    std::vector<double> ten(full.begin(), full.begin() + 10);
    ten[kLinkTime] = 1.0;

    std::vector<Case> cases = {
        {"count 40 with 40 values: 35 read", Block(40, forty), 0, 284, true},
        {"count 0: nothing read, handler runs", Block(0, {}), 0, 4, true},
        {"count -5: as count 0", Block(-5, full), 0, 4, true},
        {"only the count", Block(35, {}), 0, -1, false},
        {"cut after 10 values", Block(35, ten), 0, -1, false},
        {"three bytes", Block(35, {}), 1, -1, false},
        {"start before the chunk", Block(35, full), -1, -1, false},
        {"start at the end", Block(35, full), 284, -1, false},
    };
    for (double bad : {kNaN, kInf, -kInf})
    {
        std::vector<double> v = full;
        v[20] = bad;
        cases.push_back({"a value that is not finite", Block(35, v), 0, -1, false});
    }

    for (const Case& c : cases)
    {
        RenderRig rig;
        ASSERT_EQ(rig.Init(), AAX_SUCCESS);
        rig.plug->GetParam(kDryWet)->SetClamped(80.0); // stored, the engine not told
        const std::vector<double> before = Values(*rig.plug);
        EXPECT_EQ(rig.plug->ReadStateChunk(&c.block, c.start), c.result) << c.what;
        EXPECT_EQ(rig.plug->Engine().mix, c.applied ? 0.8 : 0.5) << c.what;
        if (!c.applied)
        {
            EXPECT_EQ(Values(*rig.plug), before) << c.what;
        }
    }
}

TEST(StateChunk, RestoredValuesAreClampedButNotRounded)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    std::vector<double> v = Values(*rig.plug);
    v[kLeftSync] = 0.0; // free time: the sync would replace it
    v[kLinkTime] = 0.0;
    v[kLeftTime] = 461.53846153846155;
    v[kRightSync] = 0.0;
    v[kRightTime] = 1e9;
    v[kDryWet] = -5.0;
    v[kLfo1Waveform] = 2.5;
    const ByteChunk block = Block(35, v);
    ASSERT_EQ(rig.plug->ReadStateChunk(&block, 0), 284);
    EXPECT_EQ(rig.Value(kLeftTime), 461.53846153846155);
    EXPECT_EQ(rig.plug->Engine().delayTime[0], 461 / 5000.0);
    EXPECT_EQ(rig.Value(kRightTime), 5000.0);
    EXPECT_EQ(rig.Value(kDryWet), 0.0);
    EXPECT_EQ(rig.Value(kLfo1Waveform), 2.5);
    // Saving gives back exactly what was restored.
    ByteChunk again;
    rig.plug->WriteStateChunk(&again);
    EXPECT_EQ(DoubleAt(again, 4), 461.53846153846155);
}

TEST(Presets, TheTwentyTwoSlots)
{
    static const char* const kNames[kPresetCount] = {
        "Default",
        "DL Cellphone Echoes",
        "DL Fast Slapback",
        "DL Faux Rhythm",
        "DL Late to the Party",
        "DL Light Phases",
        "DL Mellow Background",
        "DL Slow Slapback",
        "DL Soft and Simple",
        "DL Stereo Mashup",
        "DL Vinyl Drums",
        "FX Detuned Stereo LoFi",
        "FX Drunken Grain Buffer",
        "FX Flubber Mangle",
        "FX Metalizer",
        "FX Percussion Groover",
        "FX Rubber Sound",
        "FX Single Jump Multi Laughter",
        "FX Sort of Stutter",
        "FX Totally Weird",
        "FX Undefined Mono",
        "FX Unkown Follower",
    };
    RenderRig rig;
    ASSERT_EQ(rig.plug->NPresets(), kPresetCount);
    for (int i = 0; i < kPresetCount; ++i)
        EXPECT_STREQ(rig.plug->PresetName(i), kNames[i]) << i;
    EXPECT_STREQ(rig.plug->PresetName(-1), "");
    EXPECT_STREQ(rig.plug->PresetName(kPresetCount), "");
    EXPECT_EQ(rig.plug->GetCurrentPresetIdx(), 0);
}

TEST(Presets, RecallRestoresAndMakesCurrent)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    ASSERT_TRUE(rig.plug->LoadPreset(5)); // "DL Light Phases"
    EXPECT_EQ(rig.plug->GetCurrentPresetIdx(), 5);
    // Left Sync "- 8 -" and Right Sync "- 4 -" re-time both sides at 120 BPM.
    EXPECT_EQ(rig.Value(kLeftSync), 7.0);
    EXPECT_EQ(rig.Value(kLeftTime), 1000.0);
    EXPECT_EQ(rig.Value(kRightTime), 500.0);
    EXPECT_EQ(rig.Value(kLfo2Waveform), 1.0);
    EXPECT_NEAR(rig.ControlFor(kLeftTime)->GetValue(), rig.plug->GetParam(kLeftTime)->NormalizedValue(), 1e-12);

    // Bad indices change nothing.
    const std::vector<double> before = Values(*rig.plug);
    EXPECT_FALSE(rig.plug->LoadPreset(-1));
    EXPECT_FALSE(rig.plug->LoadPreset(kPresetCount));
    EXPECT_EQ(rig.plug->GetCurrentPresetIdx(), 5);
    EXPECT_EQ(Values(*rig.plug), before);
}

TEST(Presets, FactoryPresetsLeaveDynamicModeAloneAndDefaultResetsAll)
{
    RenderRig fresh;
    ASSERT_EQ(fresh.Init(), AAX_SUCCESS);
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    rig.Set(kDynamicMode, 1.0);
    for (int k = 1; k < kPresetCount; ++k)
    {
        ASSERT_TRUE(rig.plug->LoadPreset(k)) << k;
        EXPECT_EQ(rig.Value(kDynamicMode), 1.0) << k;
        EXPECT_TRUE(rig.plug->Engine().dynamicMode) << k;
    }
    ASSERT_TRUE(rig.plug->LoadPreset(0));
    EXPECT_FALSE(rig.plug->Engine().dynamicMode);
    EXPECT_EQ(Values(*rig.plug), Values(*fresh.plug));
}

TEST(Presets, SynchronisedLfosFollowTheFirstBlocksTempo)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    ASSERT_TRUE(rig.plug->LoadPreset(5)); // "DL Light Phases": both LFOs on "- 2 -"
    const auto in = TestSignal(2, 256);
    std::vector<std::vector<float>> out(2, std::vector<float>(256));
    rig.transport.SetTempo(90.0);
    rig.Render(in, out, 0, 256);
    // Two sixteenths at 90 BPM last a third of a second.
    const OvellePlus& e = rig.plug->Engine();
    EXPECT_DOUBLE_EQ(e.sine[0].frequency, 3.0);
    EXPECT_DOUBLE_EQ(e.triangle[1].frequency, 3.0);
    EXPECT_DOUBLE_EQ(rig.Value(kLfo1Frequency), 3.0);
    EXPECT_DOUBLE_EQ(rig.Value(kLfo2Frequency), 3.0);
    EXPECT_NEAR(rig.ControlFor(kLfo1Frequency)->GetValue(), rig.plug->GetParam(kLfo1Frequency)->NormalizedValue(),
                1e-12);
    EXPECT_EQ(rig.Value(kLeftTime), 8 * (60.0 / 90.0) * 0.25 * 1000.0);
}

TEST(Presets, ASavedStateSoundsAsThePresetItWasSavedFrom)
{
    // Each preset recalled and played from the song's start, its state saved; a new instance
    // given that state and played the same way must sound the same. A synchronised LFO shows
    // (and so saves) its synchronised rate, not the free rate of the preset: the presets with a
    // synchronised triangle whose free rate differs are the rows that show whether the
    // triangle's shape follows the rate it runs at.
    const auto in = TestSignal(2, 3 * 44100);
    int triangleRows = 0;
    for (int k = 0; k < kPresetCount; ++k)
    {
        RenderRig original;
        ASSERT_EQ(original.Init(), AAX_SUCCESS);
        ASSERT_TRUE(original.plug->LoadPreset(k));
        const OvellePlus& e = original.plug->Engine();
        for (int lfo = 0; lfo < 2; ++lfo)
            if (e.lfoWaveform[lfo] == kLfoTriangle && original.Value(lfo == 0 ? kLfo1Sync : kLfo2Sync) != 0.0 &&
                e.lfoFrequency[lfo] != e.triangle[lfo].frequency)
                ++triangleRows;
        const auto heard = RenderFromTheStart(original, in);
        const std::vector<uint8_t> record = SavedRecord(original);

        RenderRig restored;
        ASSERT_EQ(restored.Init(), AAX_SUCCESS);
        ASSERT_EQ(restored.plug->ApplyStateChunk(static_cast<AAX_CTypeID>(restored.plug->GetUniqueID()), record.data(),
                                                 uint32_t(record.size())),
                  AAX_SUCCESS);
        EXPECT_EQ(SavedRecord(restored), record) << k;
        const auto again = RenderFromTheStart(restored, in);
        EXPECT_EQ(LargestDifference(heard, again), 0.0f) << k << " " << original.plug->PresetName(k);
    }
    EXPECT_GT(triangleRows, 0);
}

TEST(Presets, ModifyCurrentPresetRefillsAndRenames)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    ASSERT_TRUE(rig.plug->LoadPreset(3));
    rig.Set(kDryWet, 0.9);
    rig.plug->ModifyCurrentPreset("");
    EXPECT_STREQ(rig.plug->PresetName(3), "DL Faux Rhythm");
    rig.Set(kDryWet, 0.1);
    ASSERT_TRUE(rig.plug->LoadPreset(3));
    EXPECT_EQ(rig.Value(kDryWet), 90.0);

    struct Case
    {
        std::string given;
        std::string kept;
    };
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    const Case cases[] = {
        {"My Sound", "My Sound"},
        {std::string(300, 'a'), std::string(255, 'a')},
        // 254 bytes then a three-byte character: cut before it, not inside it.
        {std::string(254, 'a') + euro, std::string(254, 'a')},
        {"bad \xFF\xC0 bytes", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
    };
    for (const Case& c : cases)
    {
        rig.plug->ModifyCurrentPreset(c.given.c_str());
        EXPECT_EQ(std::string(rig.plug->PresetName(3)), c.kept);
    }
    rig.plug->ModifyCurrentPreset(nullptr);
    EXPECT_EQ(std::string(rig.plug->PresetName(3)), cases[3].kept);
    EXPECT_EQ(rig.plug->GetCurrentPresetIdx(), 3);
}
