// The kit's preset slots and the text helpers under them, on a small plug-in of two parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/iplug/IPlugBase.h"
#include "platform/iplug/IPlugProgramFile.h"
#include "platform/iplug/IPlugText.h"

namespace
{
class TwoParamPlug : public IPlugBase
{
public:
    explicit TwoParamPlug(int presets)
        : IPlugBase(2, "2-2", presets, "t", "", "m", 0x010203, 0x54657374, 1, 0, false, false, false)
    {
        GetParam(0)->DefineDouble("a", "", "", 4.0, 1.0, 10.0, 1.0, 1.0);
        GetParam(1)->DefineBool("b", false, "", "");
    }
    void ApplyParameterChange(int, int) override { ++changes; }
    int changes = 0;
};
} // namespace

TEST(PresetKit, Base64StopsAtTheFirstOtherCharacterAndAtTheBuffer)
{
    struct Case
    {
        const char* text;
        size_t outSize;
        std::string expected;
    };
    const Case cases[] = {
        {"TWFu", 8, "Man"},
        {"TWE=", 8, "Ma"},           // padding is where decoding stops
        {"TW Fu", 8, "M"},           // so is a blank
        {"+/+/", 8, "\xFB\xFF\xBF"}, // the last two letters of the alphabet
        {"TWFuTWFu", 4, "ManM"},     // never past the buffer
        {"", 4, ""},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> out(c.outSize + 2, 0xEE);
        const size_t n = DecodeBase64(c.text, std::strlen(c.text), out.data(), c.outSize);
        EXPECT_EQ(std::string(out.begin(), out.begin() + long(n)), c.expected) << c.text;
        EXPECT_EQ(out[c.outSize], 0xEE) << c.text;
    }
}

TEST(PresetKit, TextIsMadeValidAndCutOnCharacterBoundaries)
{
    const std::string bad = "\xEF\xBF\xBD";
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xF0\x9F\x8E\xB5", "\xC3\xA9\xF0\x9F\x8E\xB5"}, // two- and four-byte characters
        {"\xC0\x80", bad + bad},                                  // overlong
        {"\xED\xA0\x80", bad + bad + bad},                        // a surrogate
        {"\xF5\x80\x80\x80", bad + bad + bad + bad},              // beyond U+10FFFF
        {"a\xE2\x82", "a" + bad + bad},                           // cut short
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidUtf8(c.in.data(), c.in.size()), c.out) << c.in;

    const std::string s = "ab\xE2\x82\xAC"
                          "c"; // a, b, euro sign, c
    EXPECT_EQ(Utf8PrefixLength(s.data(), s.size(), 6), 6u);
    EXPECT_EQ(Utf8PrefixLength(s.data(), s.size(), 5), 5u);
    EXPECT_EQ(Utf8PrefixLength(s.data(), s.size(), 4), 2u);
    EXPECT_EQ(Utf8PrefixLength(s.data(), s.size(), 3), 2u);
}

TEST(PresetKit, SlotsFillInOrderAndRefusedBlocksAreNotRecalled)
{
    TwoParamPlug plug(4);
    const IPlugBase::IPresetValue louder[] = {{0, 9.0}};
    EXPECT_TRUE(plug.AddPresetFromValues("Default"));
    EXPECT_TRUE(plug.AddPresetFromValues("Louder", louder));
    EXPECT_TRUE(plug.AddPresetFromBlob("Only a count", "AgAAAA==", 8)); // count 2, no values
    EXPECT_TRUE(plug.AddPresetFromBlob("Count zero", "AAAAAA==", 8));
    EXPECT_FALSE(plug.AddPresetFromValues("No room"));
    EXPECT_STREQ(plug.PresetName(1), "Louder");

    ASSERT_TRUE(plug.LoadPreset(1));
    EXPECT_EQ(plug.GetParam(0)->Value(), 9.0);
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 1);
    // "Only a count" decodes into a zero-filled buffer of 8 bytes: count 2, then four zero
    // bytes, too few for even the first value: refused whole.
    plug.changes = 0;
    EXPECT_FALSE(plug.LoadPreset(2));
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 1);
    EXPECT_EQ(plug.GetParam(0)->Value(), 9.0);
    EXPECT_EQ(plug.changes, 0);
    EXPECT_TRUE(plug.LoadPreset(3));
    EXPECT_EQ(plug.changes, 2);
    ASSERT_TRUE(plug.LoadPreset(0));
    EXPECT_EQ(plug.GetParam(0)->Value(), 4.0);
}

TEST(PresetKit, ProgramValuesAreClampedBeforeTheyAreAssigned)
{
    // Without a preset in use the loaded values reach the plug-in as assigned, so a value
    // below 0 would store a value below the minimum.
    TwoParamPlug plug(0);
    const float values[2] = {-0.5f, 3.0f};
    const std::vector<uint8_t> bytes = ProgramFile::Encode(0x54657374, 0x010203, "x", values, 2);
    ASSERT_TRUE(plug.LoadProgramData(bytes.data(), bytes.size()));
    EXPECT_EQ(plug.GetParam(0)->Value(), 1.0);
    EXPECT_EQ(plug.GetParam(1)->Value(), 1.0);
    EXPECT_EQ(plug.changes, 2);
    EXPECT_FALSE(plug.LoadProgramData(bytes.data(), 19));
}
