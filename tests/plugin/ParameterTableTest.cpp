// The parameter table of a fresh instance and the host parameters published from it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/aax/AAX_CParameter.h"
#include "platform/aax/AAX_IController.h"
#include "plugin/BriskoOvellePlus.h"

namespace
{
// The deleter drops the instance's reference instead of calling delete, so the instance's own
// count decides when it is destroyed.
struct Release
{
    void operator()(BriskoOvellePlus* p) const { p->Release(); }
};
using Instance = std::unique_ptr<BriskoOvellePlus, Release>;

// The instance starts with one reference, which the Release deleter drops when the Instance goes
// out of scope.
Instance NewInstance()
{
    return Instance(CreatePluginInstance());
}

// Value texts in list order, "value:text" joined with "|".
std::string TextsOf(const IParam& p)
{
    // The comparison string is built by walking the value texts by list index. ValueTextAt returns
    // the text and writes its value into v, so a list whose order differs from its values still
    // shows each pairing. With no texts the result is empty, matching the rows whose texts field
    // is "".
    std::string s;
    for (int k = 0; k < p.ValueTextCount(); ++k)
    {
        int v = 0;
        const char* t = p.ValueTextAt(k, &v);
        // The bar goes only between entries, so the string has no leading or trailing separator.
        if (k)
            s += "|";
        s += std::to_string(v) + ":" + t;
    }
    return s;
}

// Ten entries with values 0 to 9. From value 7 onward the texts jump to 8, 12 and 16, matching
// what SyncStepsForIndex returns.
constexpr const char* kSyncList = "0:- -|1:- 1 -|2:- 2 -|3:- 3 -|4:- 4 -|5:- 5 -|6:- 6 -|7:- 8 -|8:- 12 -|9:- 16 -";
// Value 3 (Saw) is listed before value 2 (Square), so anything that finds a text must match by
// value, not by position.
constexpr const char* kWaveList = "0:Sine|1:Triangle|3:Saw|2:Square";
constexpr const char* kBitList = "0:24|1:16|2:12|3:8";
constexpr const char* kBoolList = "0:off|1:on";

// There is one row per parameter. kind is compared with IParam::Type through the B, E and D
// constants, and texts is the TextsOf string.
struct Row
{
    const char* name;
    int kind;
    const char* unit;
    double def, min, max, step, curve;
    int decimals;
    const char* texts;
    // For Left Time, (500 - 3) / 4997 = 0.0995, and its square root (curve 2) is 0.3154.
    double normDefault; // ((def - min) / (max - min)) ^ (1 / curve), to 4 decimals
};

// The product's parameter table, written out independently of the code that defines it.
constexpr int B = IParam::kBoolParam, E = IParam::kEnumParam, D = IParam::kDoubleParam;
// Row i describes parameter i, so the rows follow the plug-in's parameter order. Names must match
// byte for byte, including the trailing spaces of the modulation amounts.
const Row kExpected[kParamCount] = {
    {"Left Time", D, "ms", 500, 3, 5000, 1, 2, 0, "", 0.3154},
    {"Right Time", D, "ms", 500, 3, 5000, 1, 2, 0, "", 0.3154},
    {"Link Time", B, "", 0, 0, 1, 0.1, 1, 1, kBoolList, 0.0},
    {"Left Feedback", D, "%", 30, 0, 100, 1, 1, 0, "", 0.3},
    {"Right Feedback", D, "%", 30, 0, 100, 1, 1, 0, "", 0.3},
    {"Link Feedback", B, "", 1, 0, 1, 0.1, 1, 1, kBoolList, 1.0},
    {"Left Sync", E, "", 2, 0, 9, 0.1, 1, 1, kSyncList, 2.0 / 9.0},
    {"Right Sync", E, "", 4, 0, 9, 0.1, 1, 1, kSyncList, 4.0 / 9.0},
    {"LFO 1 waveform", E, "", 0, 0, 3, 0.1, 1, 1, kWaveList, 0.0},
    {"LFO 2 waveform", E, "", 0, 0, 3, 0.1, 1, 1, kWaveList, 0.0},
    {"LFO1 Frequency", D, "Hz", 1, 0.1, 10, 0.01, 2, 2, "", 0.3015},
    {"LFO2 Frequency", D, "Hz", 1, 0.1, 10, 0.01, 2, 2, "", 0.3015},
    {"LFO1 Sync", E, "", 4, 0, 9, 0.1, 1, 1, kSyncList, 4.0 / 9.0},
    {"LFO2 Sync", E, "", 4, 0, 9, 0.1, 1, 1, kSyncList, 4.0 / 9.0},
    {"Left Time LFO1 Mod. ", D, "%", 0, 0, 100, 0.1, 1, 1, "", 0.0},
    {"Right Time LFO1 Mod. ", D, "%", 0, 0, 100, 0.1, 1, 1, "", 0.0},
    {"Left Time LFO2 Mod. ", D, "%", 0, 0, 100, 0.1, 1, 1, "", 0.0},
    {"Right Time LFO2 Mod. ", D, "%", 0, 0, 100, 0.1, 1, 1, "", 0.0},
    {"Left Fbk. LFO1 Mod. ", D, "%", 0, 0, 100, 0.1, 1, 1, "", 0.0},
    {"Right Fbk. LFO1 Mod. ", D, "%", 0, 0, 100, 0.1, 1, 1, "", 0.0},
    {"Left Fbk. LFO2 Mod. ", D, "%", 0, 0, 100, 0.1, 1, 1, "", 0.0},
    {"Right Fbk. LFO2 Mod. ", D, "%", 0, 0, 100, 0.1, 1, 1, "", 0.0},
    {"Left feedback pan", D, "%", -100, -100, 100, 1, 1, 0, "", 0.0},
    {"Right feedback pan", D, "%", 100, -100, 100, 1, 1, 0, "", 1.0},
    {"Left delay pan", D, "%", -100, -100, 100, 1, 1, 0, "", 0.0},
    {"Right delay pan", D, "%", 100, -100, 100, 1, 1, 0, "", 1.0},
    {"Out Hi Pass", D, "Hz", 200, 20, 5000, 1, 2, 0, "", 0.1901},
    {"Out Lo Pass", D, "Hz", 12000, 500, 20000, 1, 2, 0, "", 0.7679},
    {"Fbk. Dist.", D, "%", 0, 0, 100, 1, 1, 0, "", 0.0},
    {"A/D Converter emulation", B, "", 1, 0, 1, 0.1, 1, 1, kBoolList, 1.0},
    {"Bit Depth", E, "", 1, 0, 3, 0.1, 1, 1, kBitList, 1.0 / 3.0},
    {"Input Level", D, "dB", 0, -30, 6, 0.1, 2, 1, "", 0.9129},
    {"Output Level", D, "dB", 0, -30, 6, 0.1, 2, 1, "", 0.9129},
    {"Dry/Wet", D, "%", 50, 0, 100, 1, 1, 0, "", 0.5},
    {"Dynamic mode", B, "", 0, 0, 1, 0.1, 1, 1, kBoolList, 0.0},
};
} // namespace

TEST(ParameterTable, EveryRowAsDefined)
{
    Instance plug = NewInstance();
    // The count is written as 35 rather than kParamCount, so a change to the constant cannot
    // quietly shrink the loop below.
    ASSERT_EQ(plug->NParams(), 35);
    for (int i = 0; i < kParamCount; ++i)
    {
        // SCOPED_TRACE tags every failure in this pass with the parameter index.
        SCOPED_TRACE(i);
        const Row& r = kExpected[i];
        const IParam& p = *plug->GetParam(i);
        EXPECT_STREQ(p.ParamName(), r.name);
        EXPECT_EQ(p.Type(), r.kind);
        EXPECT_STREQ(p.GetUnit(), r.unit);
        // Every parameter has an empty group and is automatable, so these are checked without a
        // table column.
        EXPECT_STREQ(p.GetGroup(), "");
        EXPECT_TRUE(p.IsAutomatable());
        EXPECT_EQ(p.GetDefault(), r.def);
        // A fresh instance's value must equal its default exactly, with no normalised round trip
        // in between.
        EXPECT_EQ(p.Value(), r.def);
        EXPECT_EQ(p.GetMin(), r.min);
        EXPECT_EQ(p.GetMax(), r.max);
        EXPECT_EQ(p.GetStep(), r.step);
        EXPECT_EQ(p.GetCurve(), r.curve);
        EXPECT_EQ(p.GetDecimals(), r.decimals);
        EXPECT_EQ(TextsOf(p), r.texts);
        // The tolerance of 5e-5 matches the four decimals the table rounds normDefault to.
        EXPECT_NEAR(p.NormalizedValue(), r.normDefault, 5e-5);
    }
}

TEST(ParameterTable, FreshInstanceState)
{
    Instance plug = NewInstance();
    // Before Initialize, a fresh instance has a rate of 44100 and a block of 1024. Its transport
    // is stopped at tempo 120 with position -1.
    EXPECT_EQ(plug->GetSampleRate(), 44100.0);
    EXPECT_EQ(plug->GetBlockSize(), 1024);
    EXPECT_EQ(plug->HostTempoInUse(), 120.0);
    EXPECT_FALSE(plug->Transport().playing);
    EXPECT_EQ(plug->Transport().tempo, 120.0);
    EXPECT_EQ(plug->Transport().quarterNotePosition, -1.0);
    EXPECT_EQ(plug->NInChannels(), 2);
    EXPECT_EQ(plug->NOutChannels(), 2);
    // There are two channel configurations: the first takes one input and the second gives two
    // outputs.
    ASSERT_EQ(plug->ChannelConfigs().size(), 2u);
    EXPECT_EQ(plug->ChannelConfigs()[0].nIn, 1);
    EXPECT_EQ(plug->ChannelConfigs()[1].nOut, 2);
    EXPECT_EQ(plug->NPresets(), 22);
    EXPECT_STREQ(plug->GetEffectName(), "BriskoOvellePlus");
    EXPECT_STREQ(plug->GetProductName(), "");
    EXPECT_STREQ(plug->GetMfrName(), "Brisko");
    EXPECT_EQ(plug->GetEffectVersion(), 66051);
    EXPECT_EQ(plug->GetUniqueID(), 0x4F76506C); // 'OvPl'
    EXPECT_EQ(plug->GetMfrID(), 0x4272536B);    // 'BrSk'
    EXPECT_EQ(plug->GetLatency(), 0);
    EXPECT_FALSE(plug->DoesMIDI());
    EXPECT_FALSE(plug->DoesStateChunks());
    EXPECT_NE(plug->GetGUI(), nullptr); // the editor is built with the instance
}

TEST(ParameterTable, AssignmentAndDisplayEdgeCases)
{
    Instance plug = NewInstance();
    char text[128];

    // An enum set from k / (N - 1) lands exactly on k.
    IParam& leftSync = *plug->GetParam(kLeftSync);
    // k / 9.0 scaled back over the range 0 to 9 must give exactly k, so no floating error may push
    // an enum onto a neighbouring index.
    for (int k = 0; k <= 9; ++k)
    {
        leftSync.AssignNormalized(k / 9.0);
        EXPECT_EQ(leftSync.Value(), k) << k;
    }
    leftSync.AssignNormalized(7.0 / 9.0);
    leftSync.FormatValue(false, text, true, leftSync.Value());
    // Value 7 displays "- 8 -", the text paired with 7 in kSyncList, rather than a printed number.
    EXPECT_STREQ(text, "- 8 -");
    // Between steps: a multiple of 0.1, shown by its truncated value.
    leftSync.AssignNormalized(0.5);
    // 0.5 of the range 9 is 4.5. The enum's step of 0.1 lets the value sit between entries, and
    // the display truncates it to 4.
    EXPECT_NEAR(leftSync.Value(), 4.5, 1e-12);
    leftSync.FormatValue(false, text, true, leftSync.Value());
    EXPECT_STREQ(text, "- 4 -");
    EXPECT_STREQ(leftSync.UnitForDisplay(), "");

    IParam& link = *plug->GetParam(kLinkTime);
    link.AssignNormalized(0.34);
    // 0.34 snaps to the 0.1 step and becomes 0.3. The bool then shows "off" because 0.3 truncates
    // to 0.
    EXPECT_NEAR(link.Value(), 0.3, 1e-12);
    link.FormatValue(false, text, true, link.Value());
    EXPECT_STREQ(text, "off");

    struct Case
    {
        int param;
        double n;
        double expected; // minimum + (maximum - minimum) * n ^ curve, rounded only for step-1 doubles
    };
    // The cases 1.0 and 0.0 must land exactly on Left Time's limits, 5000 and 3, with no curve
    // error at the ends.
    const Case cases[] = {
        {kLeftTime, 0.5, 1252.0},     // 3 + 4997 * 0.25 = 1252.25
        {kInputLevel, 0.5, -21.0},    // -30 + 36 * 0.25, not rounded to the step
        {kLfo1Frequency, 0.5, 2.575}, // 0.1 + 9.9 * 0.25
        {kLeftFeedback, 0.125, 13.0}, // 100 * 0.125 = 12.5, half away from zero
        {kLeftTime, 1.0, 5000.0},     {kLeftTime, 0.0, 3.0},
    };
    for (const Case& c : cases)
    {
        IParam& p = *plug->GetParam(c.param);
        p.AssignNormalized(c.n);
        // A tolerance of 1e-12 allows for error from the power but would catch a missed or extra
        // rounding step.
        EXPECT_NEAR(p.Value(), c.expected, 1e-12) << p.ParamName();
    }
}

TEST(ParameterTable, FormatValueTruncatesBeforeLookingUp)
{
    Instance plug = NewInstance();
    struct Case
    {
        int param;
        double value;
        const char* shown;
    };
    // Display rule: the value text of the truncated value, else "%d" of the truncated value for
    // no decimals, else "%.*f" with the parameter's decimals.
    const Case cases[] = {
        {kLeftTime, 461.538, "461"}, {kOutputLevel, -1.7703, "-1.8"}, {kLfo1Frequency, 2.0657, "2.07"},
        {kLfo2Waveform, 3.0, "Saw"}, {kLfo2Waveform, 2.5, "Square"},  {kLeftDelayPan, -0.6, "0"},
        {kBitDepth, 3.9, "8"},       {kDynamicMode, 1.0, "on"},       {kLeftTimeLfo1Mod, 12.34, "12.3"},
        {kLeftSync, 0.0, "- -"},
    };
    // Truncation goes toward zero. Left Delay Pan's -0.6 shows "0", and Bit Depth's 3.9 shows the
    // text of value 3, which is "8".
    for (const Case& c : cases)
    {
        char text[128];
        plug->GetParam(c.param)->FormatValue(false, text, true, c.value);
        EXPECT_STREQ(text, c.shown) << c.param;
    }
    // Normalised input is mapped along the curve first: 0.5 on Left Time is 1252.25.
    char text[128];
    plug->GetParam(kLeftTime)->FormatValue(true, text, true, 0.5);
    EXPECT_STREQ(text, "1252");
    // Without value texts the number is shown.
    plug->GetParam(kLfo2Waveform)->FormatValue(false, text, false, 3.0);
    // With the texts flag false, the waveform skips its list and prints the number with its one
    // decimal.
    EXPECT_STREQ(text, "3.0");
    EXPECT_STREQ(plug->GetParam(kLeftTime)->UnitForDisplay(), "ms");
    EXPECT_STREQ(plug->GetParam(kLinkFeedback)->UnitForDisplay(), "");
}

TEST(ParameterTable, SyncStepsForIndex)
{
    // Sixteenth notes per sync index; beyond the list, off.
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 8, 12, 16, 0, 0};
    // Index 0 and the indices 10, 11 and 1000 beyond the ten-entry list all give 0, meaning no
    // sync.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(SyncStepsForIndex(i), expected[i]) << i;
    EXPECT_EQ(SyncStepsForIndex(1000), 0);
}

TEST(HostParameters, PublishedInOrderFromTheTable)
{
    Instance plug = NewInstance();
    AAX_CController controller(48000.0f, AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo);
    // Initialize takes the sample rate from the controller, replacing the 44100 of a fresh
    // instance.
    ASSERT_EQ(plug->Initialize(&controller, nullptr), AAX_SUCCESS);
    ASSERT_EQ(plug->GetNumberOfParameters(), 36);
    EXPECT_EQ(plug->GetSampleRate(), 48000.0);

    // Host index 0 is the bypass placed ahead of the table, so table parameter i sits at host
    // index i + 1 with the identifier text i + 1. The bypass alone has an empty identifier.
    const AAX_IParameter* bypass = plug->GetParameter(0);
    EXPECT_EQ(bypass->Name(), "Master Bypass");
    EXPECT_EQ(bypass->Identifier(), "");
    EXPECT_EQ(bypass->ValueType(), AAX_EParameterValueType::Bool);
    // The bypass is a two-step bool whose normalised 0 reads "bypass" and whose 1 reads "on".
    EXPECT_EQ(bypass->GetNumberOfSteps(), 2u);
    EXPECT_EQ(bypass->GetType(), AAX_EParameterType::Discrete);
    EXPECT_EQ(bypass->GetNormalizedValue(), 0.0);
    std::string text;
    bypass->GetValueStringFromNormalized(0.0, &text);
    EXPECT_EQ(text, "bypass");
    bypass->GetValueStringFromNormalized(1.0, &text);
    EXPECT_EQ(text, "on");

    for (int i = 0; i < kParamCount; ++i)
    {
        SCOPED_TRACE(i);
        const AAX_IParameter* hp = plug->GetParameter(i + 1);
        const IParam& p = *plug->GetParam(i);
        EXPECT_EQ(hp->Identifier(), std::to_string(i + 1));
        EXPECT_EQ(hp->Name(), p.ParamName());
        EXPECT_TRUE(hp->Automatable());
        // Doubles become continuous host parameters with 128 steps and the same range, unit and
        // normalised default. Bools and enums become discrete integers with one step per value
        // text, and their maximum and default are truncated.
        if (p.Type() == IParam::kDoubleParam)
        {
            EXPECT_EQ(hp->ValueType(), AAX_EParameterValueType::Double);
            EXPECT_EQ(hp->GetType(), AAX_EParameterType::Continuous);
            EXPECT_EQ(hp->GetNumberOfSteps(), 128u);
            EXPECT_EQ(hp->MinimumAsDouble(), p.GetMin());
            EXPECT_EQ(hp->MaximumAsDouble(), p.GetMax());
            EXPECT_EQ(hp->Unit(), p.GetUnit());
            // The normalised default goes through ToNormalized and therefore along the curve: Left
            // Time's default gives about 0.3154, not 0.0995.
            EXPECT_NEAR(hp->GetNormalizedDefaultValue(), p.ToNormalized(p.GetDefault()), 1e-12);
        }
        else
        {
            EXPECT_EQ(hp->ValueType(), AAX_EParameterValueType::Int);
            EXPECT_EQ(hp->GetType(), AAX_EParameterType::Discrete);
            EXPECT_EQ(hp->GetNumberOfSteps(), static_cast<uint32_t>(p.ValueTextCount()));
            EXPECT_EQ(hp->MaximumAsDouble(), std::trunc(p.GetMax()));
        }
        EXPECT_EQ(hp->DefaultAsDouble(),
                  p.Type() == IParam::kDoubleParam ? p.GetDefault() : std::trunc(p.GetDefault()));
    }

    // The examples a host shows.
    const AAX_IParameter* mod = plug->GetParameterByID("15");
    // The text identifier "15" is table index 14, the Left Time LFO1 modulation amount, which is
    // continuous.
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->Name(), "Left Time LFO1 Mod. ");
    EXPECT_EQ(mod->GetType(), AAX_EParameterType::Continuous);
    EXPECT_EQ(mod->GetNumberOfSteps(), 128u);

    const AAX_IParameter* sync = plug->GetParameterByID("7");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->Name(), "Left Sync");
    // Left Sync has ten steps, so k / 9 for k from 0 to 9 lands on each text in list order.
    EXPECT_EQ(sync->GetNumberOfSteps(), 10u);
    const char* syncTexts[] = {"- -",   "- 1 -", "- 2 -", "- 3 -",  "- 4 -",
                               "- 5 -", "- 6 -", "- 8 -", "- 12 -", "- 16 -"};
    for (int k = 0; k <= 9; ++k)
    {
        ASSERT_TRUE(sync->GetValueStringFromNormalized(k / 9.0, &text));
        EXPECT_EQ(text, syncTexts[k]);
    }
    // Waveform texts are found by value, whatever their list order.
    plug->GetParameterValueString("9", 2.0 / 3.0, &text);
    // Identifier 9 is LFO 1 waveform over the values 0 to 3. Normalised 2/3 is value 2, Square,
    // and 1.0 is value 3, Saw, even though Saw is listed first.
    EXPECT_EQ(text, "Square");
    plug->GetParameterValueString("9", 1.0, &text);
    EXPECT_EQ(text, "Saw");

    // Double parameters: two decimals and the unit, along the curve.
    struct Shown
    {
        const char* id;
        double n;
        const char* text;
    };
    // Host text always prints two decimals, whatever decimals the parameter itself has, followed
    // by the unit with no space. Dry/Wet is linear, so 0.5 shows 50.
    const Shown shown[] = {
        {"1", 0.5, "1252.25ms"}, // 3 + 4997 * 0.25
        {"32", 0.5, "-21.00dB"}, // -30 + 36 * 0.25
        {"11", 1.0, "10.00Hz"},
        {"34", 0.5, "50.00%"},
    };
    for (const Shown& s : shown)
    {
        ASSERT_EQ(plug->GetParameterValueString(s.id, s.n, &text), AAX_SUCCESS);
        EXPECT_EQ(text, s.text) << s.id;
    }
    // "36" is one past the last table identifier, 35, so the lookup fails with the
    // invalid-identifier result.
    EXPECT_EQ(plug->GetParameterValueString("36", 0.5, &text), AAX_ERROR_INVALID_PARAMETER_ID);
}
