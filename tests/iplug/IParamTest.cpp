// The kit's parameter object: definitions, normalisation and the kit's entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugBase.h"

// The decimals are the number of times the step is multiplied by ten before it is whole. For
// example, 0.25 becomes 2.5 and then 25, which gives 2, and 1/3 is never whole, so it gives the
// cap of 6.
TEST(IParam, DecimalsFollowTheStep)
{
    struct Case
    {
        double step;
        int decimals; // times the step is multiplied by ten before it is whole; 6 when never
    };
    const Case cases[] = {{1.0, 0}, {5.0, 0}, {0.1, 1}, {0.5, 1}, {0.01, 2}, {0.25, 2}, {0.001, 3}, {1.0 / 3.0, 6}};
    for (const Case& c : cases)
    {
        IParam p;
        // Only the step changes between cases. The range 0..10 and the curve of 1 are the same for
        // each.
        p.DefineDouble("x", "", "", 0.0, 0.0, 10.0, c.step, 1.0);
        EXPECT_EQ(p.GetDecimals(), c.decimals) << c.step;
    }
}

TEST(IParam, DefinitionRules)
{
    IParam narrow;
    // The maximum of 0.5 lies below the minimum of 1.0, so it is raised to minimum plus step,
    // which is 2.0. The final 0.0 is a curve, and a curve of 0 leaves the existing curve of 1.0 in
    // place.
    narrow.DefineDouble("n", "u", "g", 1.0, 1.0, 0.5, 1.0, 0.0);
    EXPECT_EQ(narrow.GetMax(), 2.0);   // at least minimum + step
    EXPECT_EQ(narrow.GetCurve(), 1.0); // a curve of 0 keeps the old one
    narrow.SetCurve(0.0);
    EXPECT_EQ(narrow.GetCurve(), 1.0);
    narrow.SetCurve(3.0);
    EXPECT_EQ(narrow.GetCurve(), 3.0);

    IParam single;
    // An enum with a single value still ends with a maximum above its minimum (0.1 here), and it
    // has no value texts.
    single.DefineEnum("e", 0, 1, "", "");
    EXPECT_EQ(single.GetMax(), 0.1);
    EXPECT_EQ(single.Type(), IParam::kEnumParam);
    EXPECT_EQ(single.ValueTextCount(), 0);

    IParam b;
    b.DefineBool("b", true, "", "");
    EXPECT_EQ(b.Value(), 1.0);
    int v = -1;
    // "on" is read as 1, and text the bool does not know is refused. A bool has two texts, so
    // index 2 has none and gives nullptr.
    EXPECT_TRUE(b.ValueForText("on", &v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(b.ValueForText("maybe", &v));
    EXPECT_EQ(b.ValueTextAt(2, &v), nullptr);

    // A kind set first is kept by a later definition.
    IParam kept;
    // The enum kind set here outlives the DefineDouble call that follows.
    kept.DefineEnum("k", 0, 4, "", "");
    kept.DefineDouble("k", "", "", 0.0, 0.0, 3.0, 1.0, 1.0);
    EXPECT_EQ(kept.Type(), IParam::kEnumParam);
}

TEST(IParam, NormalisationAlongTheCurve)
{
    IParam p;
    p.DefineDouble("t", "ms", "", 500.0, 3.0, 5000.0, 1.0, 1.0);
    p.SetCurve(2.0);
    // With curve 2 the normalised value is the square root of the linear position. For 500 that is
    // sqrt((500 - 3) / (5000 - 3)) = sqrt(497 / 4997), about 0.315.
    EXPECT_NEAR(p.ToNormalized(500.0), std::sqrt(497.0 / 4997.0), 1e-15);
    // Values below the range map to 0 and values above it map to 1. NaN maps to 0, not to a NaN
    // result.
    EXPECT_EQ(p.ToNormalized(-10.0), 0.0);
    EXPECT_EQ(p.ToNormalized(9000.0), 1.0);
    EXPECT_EQ(p.ToNormalized(std::numeric_limits<double>::quiet_NaN()), 0.0);
    // Assignment caps at the maximum only.
    p.AssignNormalized(1.5);
    EXPECT_EQ(p.Value(), 5000.0);

    // SetClamped keeps 1234.9 even though the step is 1. It only limits the value to 3..5000, and
    // NaN leaves the stored 5000 as it was.
    p.SetClamped(1234.9); // derived values are clamped, not rounded
    EXPECT_EQ(p.Value(), 1234.9);
    p.SetClamped(1.0);
    EXPECT_EQ(p.Value(), 3.0);
    p.SetClamped(8000.0);
    EXPECT_EQ(p.Value(), 5000.0);
    p.SetClamped(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(p.Value(), 5000.0);
}

TEST(IParam, FormatValueOfUnusualNumbers)
{
    IParam p;
    // The range of ±1e300 keeps these values from being clamped, so only the formatting shows.
    // 3e12 is written out in full, -0.6 with zero decimals prints "0", and a 4-byte buffer holds 3
    // characters plus the terminator.
    p.DefineDouble("x", "", "", 0.0, -1e300, 1e300, 1.0, 1.0);
    char text[128];
    p.FormatValue(false, text, false, 3e12);
    EXPECT_STREQ(text, "3000000000000");
    p.FormatValue(false, text, false, -0.6);
    EXPECT_STREQ(text, "0");
    char tiny[4];
    p.FormatValue(false, tiny, false, 123456.0);
    EXPECT_STREQ(tiny, "123");
}

namespace
{
// A plug-in base that counts the handler's runs and the host notifications.
class CountingPlug : public IPlugBase
{
public:
    CountingPlug() : IPlugBase(2, "1-1 2-2", 3, "t", "", "m", 1, 1, 1, 0, false, false, false)
    {
        // Parameter 0 is a double from 0 to 10 with step 1, and parameter 1 is a bool. The tests
        // below count on these two definitions.
        GetParam(0)->DefineDouble("a", "", "", 0.0, 0.0, 10.0, 1.0, 1.0);
        GetParam(1)->DefineBool("b", false, "", "");
    }
    // Records every handler run (how many, which index and from which source) so tests can tell
    // accepted edits from refused ones.
    void ApplyParameterChange(int idx, int source) override
    {
        ++changes;
        lastIdx = idx;
        lastSource = source;
    }
    // Keeps the last normalised value reported to the host.
    void InformHostOfParamChange(int, double n) override { told = n; }
    int changes = 0, lastIdx = -1, lastSource = 0;
    double told = -1.0;
};
} // namespace

TEST(IPlugBase, EditorEditsAreCheckedAtTheDoor)
{
    CountingPlug plug;
    // 0.54 of 0..10 is 5.4, which the step of 1 stores as 5.0. The host is told the 0.54 as it was
    // given.
    plug.SetParameterFromGUI(0, 0.54);
    EXPECT_EQ(plug.GetParam(0)->Value(), 5.0);
    EXPECT_EQ(plug.told, 0.54);
    EXPECT_EQ(plug.lastSource, kChangeByEditor);

    struct Case
    {
        double n;
        double stored; // refused values leave 5; others are clamped into 0..1
        int changes;
    };
    // NaN and infinity are refused without a handler run, so the count stays at 1. 1.5 and -0.5
    // are clamped to 1 and 0, which store 10 and 0, and each runs the handler once.
    const Case cases[] = {{std::numeric_limits<double>::quiet_NaN(), 5.0, 1},
                          {std::numeric_limits<double>::infinity(), 5.0, 1},
                          {1.5, 10.0, 2},
                          {-0.5, 0.0, 3}};
    for (const Case& c : cases)
    {
        plug.SetParameterFromGUI(0, c.n);
        EXPECT_EQ(plug.GetParam(0)->Value(), c.stored) << c.n;
        EXPECT_EQ(plug.changes, c.changes) << c.n;
    }
    // Indices outside the two parameters are ignored and run no handler.
    plug.SetParameterFromGUI(7, 0.5);
    plug.SetParameterFromGUI(-1, 0.5);
    EXPECT_EQ(plug.changes, 3);
}

TEST(IPlugBase, StateBlockRoundTripAndShortData)
{
    CountingPlug plug;
    plug.GetParam(0)->SetClamped(7.25);
    plug.GetParam(1)->SetClamped(1.0);
    ByteChunk chunk;
    ASSERT_TRUE(plug.WriteStateChunk(&chunk));
    // The chunk is four bytes followed by eight for each of the two values, 20 bytes in all.
    EXPECT_EQ(chunk.Size(), 4 + 2 * 8);

    CountingPlug other;
    // Reading from offset 0 returns the offset after the last value, which is the whole size. Each
    // value restored runs the handler once, marked as a state restore.
    EXPECT_EQ(other.ReadStateChunk(&chunk, 0), chunk.Size());
    EXPECT_EQ(other.GetParam(0)->Value(), 7.25);
    EXPECT_EQ(other.GetParam(1)->Value(), 1.0);
    EXPECT_EQ(other.changes, 2);
    EXPECT_EQ(other.lastSource, kChangeByStateRestore);

    // Ends inside the second value: nothing is stored, no handler runs, the restore reports -1.
    ByteChunk cut;
    // The first 15 bytes end 3 bytes into the second value. The restore must then reject the whole
    // chunk, not keep the first value.
    cut.PutBytes(chunk.GetBytes(), 4 + 8 + 3);
    CountingPlug third;
    third.GetParam(1)->SetClamped(1.0);
    EXPECT_EQ(third.ReadStateChunk(&cut, 0), -1);
    EXPECT_EQ(third.GetParam(0)->Value(), 0.0);
    EXPECT_EQ(third.GetParam(1)->Value(), 1.0);
    EXPECT_EQ(third.changes, 0);
    // A negative start and a start past the end are rejected in the same way.
    EXPECT_EQ(third.ReadStateChunk(&cut, -1), -1);
    EXPECT_EQ(third.ReadStateChunk(&cut, 100), -1);
    EXPECT_EQ(third.changes, 0);
}

TEST(IPlugBase, DefaultBlockCopiesInputs)
{
    CountingPlug plug;
    // The block size is stored before the block is processed.
    plug.StoreBlockSize(4);
    double l[4] = {1, 2, 3, 4}, r[4] = {5, 6, 7, 8}, ol[4] = {}, orr[4] = {};
    double* in[2] = {l, r};
    double* out[2] = {ol, orr};
    // Without an override, each input channel is copied to its output channel unchanged.
    plug.ProcessAudioBlock(in, out, 4);
    EXPECT_EQ(ol[3], 4.0);
    EXPECT_EQ(orr[0], 5.0);
    EXPECT_STREQ(plug.PresetName(0), "empty");
    // A preset index past the existing presets gives an empty name, not null.
    EXPECT_STREQ(plug.PresetName(3), "");
}
