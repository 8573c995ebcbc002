// The host's state chunk calls and the stand-in preset access, through the built module, with a
// host that answers every value the plug-in tells it at once, as a real host does.
#include "tests/module/ModuleFixture.h"

#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_IAutomationDelegate.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_IStandInPresets.h"
#include "platform/aax/AAX_Recording.h"
#include "platform/aax/AAX_StateChunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

// The one chunk identifier the plug-in reports. Every copy, apply and compare below uses it, and
// "OvPm" stands for an identifier it does not own.
constexpr AAX_CTypeID kOvPl = AAX_FourCC("OvPl");

// The fixture is both the loaded module and the host's automation delegate. Every value request an
// instance posts lands here, is recorded, and is handed back to the instance in `answering` when
// one is set.
class StateChunkCalls : public RegisteredModule, public AAX_IAutomationDelegate
{
protected:
    void TearDown() override
    {
        // Releases every instance NewInstance made, so tests never release their own.
        for (AAX_CEffectParameters* p : instances)
            p->Release();
    }

    // Touch and release requests are accepted and ignored; only value requests are checked.
    AAX_Result PostTouchRequest(const char*) override { return AAX_SUCCESS; }
    AAX_Result PostReleaseRequest(const char*) override { return AAX_SUCCESS; }
    // Records each identifier in the order the plug-in posts it, so a test can count and order
    // them. With `answering` null the value is not passed back to any instance.
    AAX_Result PostSetValueRequest(const char* id, double n) override
    {
        told.push_back(id);
        return answering ? answering->UpdateParameterNormalizedValue(id, n) : AAX_SUCCESS;
    }

    AAX_CEffectParameters* NewInstance()
    {
        // Builds a parameters object through the effect's factory and initializes it with the
        // fixture for both arguments.
        auto* p = static_cast<AAX_CEffectParameters*>(effect->FindFactory(AAX_kFactoryParameters)());
        EXPECT_NE(p, nullptr);
        // Kept before Initialize so that TearDown releases it even if initialization fails.
        instances.push_back(p);
        EXPECT_EQ(p->Initialize(this, this), AAX_SUCCESS);
        return p;
    }

    // A record with room for `capacity` bytes of data, every byte a marker.
    static std::vector<uint8_t> Record(uint32_t capacity, uint8_t marker = 0xAB)
    {
        // The record is the AAX_kChunkDataOffset-byte header plus `capacity` data bytes, all set
        // to `marker`. Any byte the plug-in leaves alone still reads as the marker afterwards.
        return std::vector<uint8_t>(AAX_kChunkDataOffset + capacity, marker);
    }
    static std::vector<uint8_t> Saved(AAX_CEffectParameters* p)
    {
        // 284 is exactly the chunk size: a 4-byte count and 35 doubles, 4 + 8 × 35.
        std::vector<uint8_t> r = Record(284);
        EXPECT_EQ(p->CopyStateChunk(kOvPl, r.data(), uint32_t(r.size())), AAX_SUCCESS);
        // CopyStateChunk leaves the id bytes untouched (see the first test), so the id is stamped
        // here. Two saves of the same state then compare byte for byte.
        AAX_SetChunkId(r.data(), kOvPl);
        return r;
    }
    static double ValueIn(const std::vector<uint8_t>& record, int index)
    {
        double v = 0.0;
        // The data block is a 4-byte count followed by doubles, so value i starts at byte 4 + 8i;
        // index 12, for example, starts at byte 100. memcpy reads it without any alignment
        // requirement.
        std::memcpy(&v, AAX_ChunkData(record.data()) + 4 + 8 * index, sizeof v);
        return v;
    }

    std::vector<AAX_CEffectParameters*> instances;
    std::vector<std::string> told;
    AAX_CEffectParameters* answering = nullptr;
};

TEST_F(StateChunkCalls, IdentifiersSizesAndCopies)
{
    AAX_CEffectParameters* p = NewInstance();
    int32_t count = 0;
    EXPECT_EQ(p->StateChunkCount(&count), AAX_SUCCESS);
    EXPECT_EQ(count, 1);
    AAX_CTypeID id = 0;
    EXPECT_EQ(p->StateChunkIdAt(0, &id), AAX_SUCCESS);
    EXPECT_EQ(id, kOvPl);
    // Index 1 is past the single chunk, and the failure resets `id` to 0 rather than leaving kOvPl
    // in it.
    EXPECT_EQ(p->StateChunkIdAt(1, &id), -20006);
    EXPECT_EQ(id, 0u);
    // Starts at 1 so that the zero checked after the unknown-id call proves the failure path wrote
    // it.
    uint32_t size = 1;
    EXPECT_EQ(p->StateChunkSize(kOvPl, &size), AAX_SUCCESS);
    EXPECT_EQ(size, 284u);
    EXPECT_EQ(p->StateChunkSize(AAX_FourCC("OvPm"), &size), -20007);
    EXPECT_EQ(size, 0u);

    std::vector<uint8_t> r = Record(284);
    EXPECT_EQ(p->CopyStateChunk(AAX_FourCC("OvPm"), r.data(), uint32_t(r.size())), -20007);
    // An unknown id leaves every byte of the record as it was.
    EXPECT_EQ(r, Record(284));
    // One byte short: nothing is written, not even the size.
    std::vector<uint8_t> shortRecord = Record(283);
    EXPECT_EQ(p->CopyStateChunk(kOvPl, shortRecord.data(), uint32_t(shortRecord.size())), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(shortRecord, Record(283));

    ASSERT_EQ(p->CopyStateChunk(kOvPl, r.data(), uint32_t(r.size())), AAX_SUCCESS);
    EXPECT_EQ(AAX_ChunkDataSize(r.data()), 284);
    int32_t n = 0;
    std::memcpy(&n, AAX_ChunkData(r.data()), 4);
    // The count, 35, agrees with the size: 4 + 8 × 35 = 284.
    EXPECT_EQ(n, 35);
    // Bytes 4 to 55 of the record are the host's.
    for (uint32_t i = 4; i < AAX_kChunkDataOffset; ++i)
        EXPECT_EQ(r[i], 0xAB) << i;
}

TEST_F(StateChunkCalls, RestoreTellsTheHostAndReloadsExactly)
{
    AAX_CEffectParameters* source = NewInstance();
    // "FX Single Jump Multi Laughter": 937.5 ms and 468.75 ms with both syncs off.
    ASSERT_NE(source->StandInPresets(), nullptr);
    // Recalling preset 17 puts non-default values in the source, so the restore has something to
    // carry over.
    ASSERT_TRUE(source->StandInPresets()->RecallPreset(17));
    const std::vector<uint8_t> saved = Saved(source);
    EXPECT_EQ(ValueIn(saved, 0), 937.5);

    AAX_CEffectParameters* target = NewInstance();
    // From here the fixture answers each request by setting the value on the target, as a host
    // would.
    answering = target;
    told.clear();
    int32_t changes = 0;
    target->ChangeCount(&changes);
    ASSERT_EQ(target->ApplyStateChunk(kOvPl, saved.data(), uint32_t(saved.size())), AAX_SUCCESS);
    // One request per parameter, 35 in all, with identifiers "1" to "35" in order.
    ASSERT_EQ(told.size(), 35u);
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(told[size_t(i)], std::to_string(i + 1));
    int32_t after = 0;
    target->ChangeCount(&after);
    // The whole apply counts as a single change, not 35.
    EXPECT_EQ(after, changes + 1);

    // The host's answers keep the stored values: the project reloads as it was saved.
    const std::vector<uint8_t> again = Saved(target);
    EXPECT_EQ(ValueIn(again, 0), 937.5);
    // Every byte matches, so the values the host echoed back did not alter what was stored.
    EXPECT_EQ(again, saved);
    bool equal = false;
    EXPECT_EQ(target->CompareStateChunk(saved.data(), uint32_t(saved.size()), &equal), AAX_SUCCESS);
    EXPECT_TRUE(equal);
}

TEST_F(StateChunkCalls, BadRecordsAreRefusedAndTheHostToldNothing)
{
    AAX_CEffectParameters* p = NewInstance();
    answering = p;
    const std::vector<uint8_t> before = Saved(p);
    std::vector<uint8_t> good = before;
    // Values the plug-in would show if any of these got through.
    const double other = 4000.0;
    // Changes the first value to 4000, so any record that got through would show in a later save.
    std::memcpy(AAX_ChunkData(good.data()) + 4, &other, 8);

    struct Case
    {
        const char* what;
        AAX_CTypeID id;
        std::vector<uint8_t> record;
        uint32_t length;
        AAX_Result result;
    };
    std::vector<Case> cases;
    cases.push_back({"another chunk", AAX_FourCC("OvPm"), good, uint32_t(good.size()), -20007});
    std::vector<uint8_t> negative = good;
    AAX_SetChunkDataSize(negative.data(), -1);
    cases.push_back({"negative size", kOvPl, negative, uint32_t(negative.size()), AAX_ERROR_INVALID_ARGUMENT});
    // The length passed is one byte short, so the stored size of 284 overruns the bytes the
    // plug-in is given.
    cases.push_back({"size beyond the record", kOvPl, good, uint32_t(good.size()) - 1, AAX_ERROR_INVALID_ARGUMENT});
    // 40 bytes is shorter than AAX_kChunkDataOffset, the header alone.
    cases.push_back({"shorter than a header", kOvPl, good, 40, AAX_ERROR_INVALID_ARGUMENT});
    std::vector<uint8_t> nan = good;
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    // Puts NaN at index 12, in the middle of the values.
    std::memcpy(AAX_ChunkData(nan.data()) + 4 + 8 * 12, &notANumber, 8);
    cases.push_back({"a value that is not a number", kOvPl, nan, uint32_t(nan.size()), AAX_ERROR_INVALID_ARGUMENT});
    std::vector<uint8_t> cut = good;
    // The size now covers the count plus ten doubles (84 bytes) while the count still reads 35.
    AAX_SetChunkDataSize(cut.data(), 4 + 8 * 10);
    cases.push_back({"ten values of 35", kOvPl, cut, uint32_t(cut.size()), AAX_ERROR_INVALID_ARGUMENT});

    int32_t changes = 0;
    p->ChangeCount(&changes);
    for (const Case& c : cases)
    {
        told.clear();
        EXPECT_EQ(p->ApplyStateChunk(c.id, c.record.data(), c.length), c.result) << c.what;
        EXPECT_TRUE(told.empty()) << c.what;
        // After each refusal the instance saves exactly what it saved before the loop.
        EXPECT_EQ(Saved(p), before) << c.what;
    }
    int32_t after = 0;
    p->ChangeCount(&after);
    // No refused record adds to the change count.
    EXPECT_EQ(after, changes);
}

TEST_F(StateChunkCalls, CompareAnswersForTheRecordItIsGiven)
{
    AAX_CEffectParameters* p = NewInstance();
    answering = p;
    std::vector<uint8_t> r = Saved(p);
    bool equal = false;
    EXPECT_EQ(p->CompareStateChunk(r.data(), uint32_t(r.size()), &equal), AAX_SUCCESS);
    EXPECT_TRUE(equal);

    // Fewer than 35 values: not equal, and nothing past the record is read.
    std::vector<uint8_t> tenValues(r.begin(), r.begin() + AAX_kChunkDataOffset + 4 + 80);
    AAX_SetChunkDataSize(tenValues.data(), 284); // claims more than the record holds
    EXPECT_EQ(p->CompareStateChunk(tenValues.data(), uint32_t(tenValues.size()), &equal), AAX_SUCCESS);
    EXPECT_FALSE(equal);

    // Moves parameter "4" directly, so the instance no longer matches `r`.
    ASSERT_EQ(p->UpdateParameterNormalizedValue("4", 0.9), AAX_SUCCESS); // one knob moved
    EXPECT_EQ(p->CompareStateChunk(r.data(), uint32_t(r.size()), &equal), AAX_SUCCESS);
    EXPECT_FALSE(equal);

    AAX_SetChunkId(r.data(), AAX_FourCC("OvPm"));
    // With another chunk's identifier in the record, equality is still reported even though a knob
    // has moved.
    EXPECT_EQ(p->CompareStateChunk(r.data(), uint32_t(r.size()), &equal), AAX_SUCCESS);
    EXPECT_TRUE(equal);
}

TEST_F(StateChunkCalls, CompareToleratesRoundingOnly)
{
    // A stored value off by a rounding (as 32-bit floats within 1e-5) still matches; an edit
    // does not. Left Time holds 500 ms and Fbk. Dist. 0 % at the defaults.
    AAX_CEffectParameters* p = NewInstance();
    const std::vector<uint8_t> saved = Saved(p);
    const struct
    {
        int index;
        double delta;
        bool equal;
    } cases[] = {
        {0, 0.0, true},  {0, 1e-7, true},  {0, -1e-7, true},  {0, 1e-3, false},  {0, -1e-3, false},
        {28, 0.0, true}, {28, 1e-7, true}, {28, -1e-7, true}, {28, 1e-3, false}, {28, -1e-3, false},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> r = saved;
        const double value = ValueIn(saved, c.index) + c.delta;
        std::memcpy(AAX_ChunkData(r.data()) + 4 + 8 * c.index, &value, sizeof value);
        // `equal` starts opposite to the expected answer, so a call that never writes it fails the
        // check.
        bool equal = !c.equal;
        EXPECT_EQ(p->CompareStateChunk(r.data(), uint32_t(r.size()), &equal), AAX_SUCCESS);
        EXPECT_EQ(equal, c.equal) << "index " << c.index << " delta " << c.delta;
    }
}

TEST_F(StateChunkCalls, PresetsThroughTheStandInAccess)
{
    AAX_CEffectParameters* p = NewInstance();
    AAX_IStandInPresets* presets = p->StandInPresets();
    ASSERT_NE(presets, nullptr);
    // 22 presets, so valid indices run from 0 to 21.
    EXPECT_EQ(presets->PresetCount(), 22);
    EXPECT_EQ(presets->PresetNameAt(0), "Default");
    EXPECT_EQ(presets->PresetNameAt(21), "FX Unkown Follower");
    // Index 22, one past the last preset, gives an empty name.
    EXPECT_EQ(presets->PresetNameAt(22), "");
    told.clear();
    EXPECT_TRUE(presets->RecallPreset(13));
    EXPECT_EQ(presets->CurrentPreset(), 13);
    // Recalling index 22 fails, and CurrentPreset was last set by the recall of 13.
    EXPECT_FALSE(presets->RecallPreset(22));
    EXPECT_TRUE(told.empty()); // recalls do not tell the host
}

} // namespace
