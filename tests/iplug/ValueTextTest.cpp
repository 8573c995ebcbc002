// The value texts the knobs and drop-downs show, and the number read from a typed entry.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/iplug/IParam.h"

namespace
{

std::string Shown(const IParam& p)
{
    char text[64];
    p.FormatValueWithUnit(text, sizeof text);
    return text;
}

// A decimal comma locale, built into the build tree (it is not installed on a fresh machine).
bool UseDecimalCommaLocale()
{
    const std::string dir = OVELLE_BINARY_DIR "/locale";
    const std::string make =
        "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(("test -d '" + dir + "/de_DE.UTF-8' || " + make).c_str()) != 0)
        return false;
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

} // namespace

TEST(ValueText, NumberThenUnitOrTheValueTextAlone)
{
    IParam time, level, rate, mix, pan, wave, bits, flag, sync;
    time.DefineDouble("Left Time", "ms", "", 500.0, 3.0, 5000.0, 1.0, 1.0);
    time.SetCurve(2.0);
    level.DefineDouble("Input Level", "dB", "", -1.8, -30.0, 6.0, 0.1, 1.0);
    rate.DefineDouble("LFO1 Frequency", "Hz", "", 1.0, 0.1, 10.0, 0.01, 1.0);
    mix.DefineDouble("Dry/Wet", "%", "", 50.0, 0.0, 100.0, 1.0, 1.0);
    pan.DefineDouble("Left delay pan", "%", "", -100.0, -100.0, 100.0, 1.0, 1.0);
    wave.DefineEnum("LFO 1 waveform", 3, 4, "", "");
    // Listed out of value order, as the plug-in lists them.
    for (auto [v, t] : {std::pair{0, "Sine"}, {1, "Triangle"}, {3, "Saw"}, {2, "Square"}})
        wave.AddValueText(v, t);
    bits.DefineEnum("Bit Depth", 3, 4, "", "");
    for (auto [v, t] : {std::pair{0, "24"}, {1, "16"}, {2, "12"}, {3, "8"}})
        bits.AddValueText(v, t);
    flag.DefineBool("Link Time", true, "", "");
    sync.DefineEnum("Left Sync", 2, 10, "steps", "");
    sync.AddValueText(0, "- -");
    sync.AddValueText(9, "- 16 -");
    sync.AddValueText(5, ""); // an empty text stands for nothing

    EXPECT_EQ(Shown(time), "500ms");
    EXPECT_EQ(Shown(level), "-1.8dB");
    EXPECT_EQ(Shown(rate), "1.00Hz");
    EXPECT_EQ(Shown(mix), "50%");
    EXPECT_EQ(Shown(pan), "-100%");
    EXPECT_EQ(Shown(wave), "Saw");
    EXPECT_EQ(Shown(bits), "8");
    EXPECT_EQ(Shown(flag), "on");

    struct Case
    {
        double value;
        const char* shown;
    } syncCases[] = {
        {9.0, "- 16 -"},   {9.7, "- 16 -"},   // truncated to the value text's value; no unit
        {0.3, "- -"},      {2.0, "2.0steps"}, // no text: the number with one decimal and the unit
        {5.0, "5.0steps"},
    };
    for (const Case& c : syncCases)
    {
        sync.SetClamped(c.value);
        EXPECT_EQ(Shown(sync), c.shown) << c.value;
    }

    // A short buffer keeps what fits, terminated.
    char small[4];
    time.FormatValueWithUnit(small, sizeof small);
    EXPECT_STREQ(small, "500");
}

TEST(ValueText, TypedEntryReadsOnlyAPlainLeadingDecimalNumber)
{
    struct Case
    {
        const char* typed;
        double value;
    } cases[] = {
        {"500", 500.0}, {"-12.5dB", -12.5}, {"+7", 7.0},    {".5", 0.5},       {"5.", 5.0},  {"-.25", -0.25},
        {"1.2.3", 1.2}, {"007", 7.0},       {"  42", 42.0}, {"1,5", 1.0},      {"1e3", 1.0}, {"0x10", 0.0},
        {"nan", 0.0},   {"inf", 0.0},       {"-inf", 0.0},  {"INFINITY", 0.0}, {"abc", 0.0}, {"", 0.0},
        {"-", 0.0},     {".", 0.0},         {"+-3", 0.0},   {"- 3", 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IParam::ReadLeadingNumber(c.typed), c.value) << '"' << c.typed << '"';
    EXPECT_EQ(IParam::ReadLeadingNumber(nullptr), 0.0);
}

TEST(ValueText, PointWhateverTheProcessLocale)
{
    ASSERT_TRUE(UseDecimalCommaLocale());
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5"); // the locale is really in force

    IParam level;
    level.DefineDouble("Output Level", "dB", "", -1.8, -30.0, 6.0, 0.1, 2.0);
    char text[32];
    level.FormatValue(false, text, false, level.Value());
    EXPECT_STREQ(text, "-1.8");
    EXPECT_EQ(Shown(level), "-1.8dB");
    EXPECT_EQ(IParam::ReadLeadingNumber("-12.5"), -12.5);
    EXPECT_EQ(IParam::ReadLeadingNumber("2,5"), 2.0);
    std::setlocale(LC_ALL, "C");
}
