// Parameter changes, tempo sync and block processing, through the host's paths.
#include "platform/common/CompilerQuirks.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugin/RenderRig.h"

namespace
{
// Normalised value of a plain value of a parameter.
double N(const RenderRig& rig, int param, double plain)
{
    return rig.plug->GetParam(param)->ToNormalized(plain);
}
} // namespace

namespace
{
// Every engine setting the handler writes, by name. A case compares all of them, so a value
// written into the wrong field (a swapped index, the other share of a pan) shows up as a change
// where none was expected.
std::vector<std::pair<std::string, double>> EngineFields(const OvellePlus& e)
{
    std::vector<std::pair<std::string, double>> f;
    const auto add = [&f](std::string name, double value) { f.emplace_back(std::move(name), value); };
    for (int c = 0; c < 2; ++c)
    {
        OVELLE_GCC_FALSE_ALARMS_OFF
        const std::string at = "[" + std::to_string(c) + "]";
        OVELLE_GCC_FALSE_ALARMS_ON
        add("delayTime" + at, e.delayTime[c]);
        add("feedback" + at, e.feedback[c]);
        add("lfoWaveform" + at, e.lfoWaveform[c]);
        add("lfoFrequency" + at, e.lfoFrequency[c]);
        add("sine" + at + ".frequency", e.sine[c].frequency);
        add("triangle" + at + ".frequency", e.triangle[c].frequency);
        add("square" + at + ".frequency", e.square[c].frequency);
        add("saw" + at + ".frequency", e.saw[c].frequency);
        for (int k = 0; k < 2; ++k)
        {
            const std::string atk = at + "[" + std::to_string(k) + "]";
            add("delayPan" + atk, e.delayPan[c][k]);
            add("feedbackPan" + atk, e.feedbackPan[c][k]);
            add("timeModDepth" + atk, e.timeModDepth[c][k]);
            add("feedbackModDepth" + atk, e.feedbackModDepth[c][k]);
        }
        for (const auto* filter :
             {static_cast<const Dsp::Cascade<1>*>(&e.highPass[c]), static_cast<const Dsp::Cascade<1>*>(&e.lowPass[c])})
        {
            const std::string name = (filter == &e.highPass[c] ? "highPass" : "lowPass") + at;
            add(name + ".stages", filter->StageCount());
            const Dsp::Biquad& q = filter->Stage(0);
            add(name + ".b0", q.b0);
            add(name + ".b1", q.b1);
            add(name + ".a1", q.a1);
        }
    }
    add("feedbackDrive", e.feedbackDrive);
    add("adEmulation", e.adEmulation);
    add("adLevels", e.adLevels);
    add("dynamicMode", e.dynamicMode);
    add("inputGain", e.inputGain);
    add("outputGain", e.outputGain);
    add("mix", e.mix);
    return f;
}

// First-order filter coefficients of a design at `hz` for 44100 Hz: the expected fields.
std::vector<std::pair<std::string, double>> FilterFields(bool highPass, double hz)
{
    OvellePlus reference;
    reference.SetSampleRate(44100);
    reference.SetOversampling(1);
    if (highPass)
        reference.SetHighPassCutoff(hz);
    else
        reference.SetLowPassCutoff(hz);
    std::vector<std::pair<std::string, double>> f;
    for (const auto& [name, value] : EngineFields(reference))
        if (name.rfind(highPass ? "highPass" : "lowPass", 0) == 0)
            f.emplace_back(name, value);
    return f;
}

} // namespace

TEST(Handler, HostValuesReachTheEngineFieldsTheyName)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const OvellePlus& e = rig.plug->Engine();

    struct Case
    {
        int param;
        double plain;
        // The fields that change, with the value the handler's formula gives; every other
        // field must keep its value.
        std::vector<std::pair<std::string, double>> changed;
    };
    const Case cases[] = {
        // Link Feedback is on by default: the amount is copied to the right side.
        {kLeftFeedback, 40.0, {{"feedback[0]", 0.4}, {"feedback[1]", 0.4}}},
        {kLinkFeedback, 0.0, {}},
        {kRightFeedback, 90.0, {{"feedback[1]", 0.9}}},
        {kLeftTime, 750.0, {{"delayTime[0]", 0.15}}},     // 750 / 5000
        {kRightTime, 1234.0, {{"delayTime[1]", 0.2468}}}, // 1234 / 5000
        // n (2n + 1) / 1000, indexed [LFO][line]: the rows off the diagonal catch a swap.
        {kLeftTimeLfo1Mod, 50.0, {{"timeModDepth[0][0]", 0.001}}},
        {kRightTimeLfo1Mod, 100.0, {{"timeModDepth[0][1]", 0.003}}},
        {kLeftTimeLfo2Mod, 25.0, {{"timeModDepth[1][0]", 0.000375}}},
        {kRightTimeLfo2Mod, 75.0, {{"timeModDepth[1][1]", 0.001875}}},
        {kLeftFeedbackLfo1Mod, 10.0, {{"feedbackModDepth[0][0]", 0.1}}},
        {kRightFeedbackLfo1Mod, 20.0, {{"feedbackModDepth[0][1]", 0.2}}},
        {kLeftFeedbackLfo2Mod, 30.0, {{"feedbackModDepth[1][0]", 0.3}}},
        {kRightFeedbackLfo2Mod, 40.0, {{"feedbackModDepth[1][1]", 0.4}}},
        // {1 - n, n} at values where the two shares differ: -60 % is n = 0.2.
        {kLeftFeedbackPan, -60.0, {{"feedbackPan[0][0]", 0.8}, {"feedbackPan[0][1]", 0.2}}},
        {kRightFeedbackPan, -60.0, {{"feedbackPan[1][0]", 0.8}, {"feedbackPan[1][1]", 0.2}}},
        {kLeftDelayPan, -60.0, {{"delayPan[0][0]", 0.8}, {"delayPan[0][1]", 0.2}}},
        {kRightDelayPan, 20.0, {{"delayPan[1][0]", 0.4}, {"delayPan[1][1]", 0.6}}},
        {kFeedbackDistortion, 100.0, {{"feedbackDrive", 6.0}}}, // n * 5 + 1
        {kFeedbackDistortion, 40.0, {{"feedbackDrive", 3.0}}},
        // A bool holding 0.3 is off for the converter, which needs 0.5, and on for Dynamic mode.
        {kAdConverterEmulation, 0.3, {{"adEmulation", 0.0}}},
        {kAdConverterEmulation, 1.0, {{"adEmulation", 1.0}}},
        {kBitDepth, 0.0, {{"adLevels", 16777215.0}}}, // 2^b - 1
        {kBitDepth, 2.0, {{"adLevels", 4095.0}}},
        {kBitDepth, 3.0, {{"adLevels", 255.0}}},
        {kInputLevel, -30.0, {{"inputGain", 0.0316227766016860}}}, // exp(dB * 0.1151292546497)
        {kOutputLevel, 6.0, {{"outputGain", 1.99526231496885}}},
        {kDryWet, 25.0, {{"mix", 0.25}}},
        {kDynamicMode, 0.3, {{"dynamicMode", 1.0}}},
        {kLfo1Waveform, 3.0, {{"lfoWaveform[0]", 3.0}}},
        {kLfo2Waveform, 1.0, {{"lfoWaveform[1]", 1.0}}},
        // A rate set while the LFO is synchronised still becomes its free rate.
        {kLfo2Frequency,
         5.0,
         {{"lfoFrequency[1]", 5.0},
          {"sine[1].frequency", 5.0},
          {"triangle[1].frequency", 5.0},
          {"square[1].frequency", 5.0},
          {"saw[1].frequency", 5.0}}},
        // Sync off: LFO 1 returns to the free rate its frequency parameter last gave, 1 Hz.
        {kLfo1Sync,
         0.0,
         {{"sine[0].frequency", 1.0},
          {"triangle[0].frequency", 1.0},
          {"square[0].frequency", 1.0},
          {"saw[0].frequency", 1.0}}},
        {kOutHiPass, 500.0, FilterFields(true, 500.0)},
        {kOutLoPass, 5000.0, FilterFields(false, 5000.0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << rig.plug->GetParam(c.param)->ParamName() << " at " << c.plain);
        const auto before = EngineFields(e);
        ASSERT_EQ(rig.Set(c.param, N(rig, c.param, c.plain)), AAX_SUCCESS);
        EXPECT_NEAR(rig.Value(c.param), c.plain, 1e-9);
        const auto after = EngineFields(e);
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < after.size(); ++i)
        {
            const std::string& name = after[i].first;
            const auto expected = std::find_if(c.changed.begin(), c.changed.end(),
                                               [&name](const auto& field) { return field.first == name; });
            if (expected == c.changed.end())
                EXPECT_EQ(after[i].second, before[i].second) << name << " changed";
            else
                EXPECT_NEAR(after[i].second, expected->second, 1e-13) << name;
        }
    }
}

// The handler reaches whole milliseconds by truncation, also for times no host value can give:
// a restored state and a tempo-synchronised time, which Link Time re-applies to both sides.
TEST(Handler, DelayTimesAreWholeMillisecondsOfTheLine)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const OvellePlus& e = rig.plug->Engine();

    rig.Set(kLeftSync, 0.0);
    rig.plug->GetParam(kLeftTime)->SetClamped(1234.9);
    ByteChunk state;
    ASSERT_TRUE(rig.plug->SerializeParams(&state));
    ASSERT_GT(rig.plug->UnserializeParams(&state, 0), 0);
    EXPECT_EQ(rig.Value(kLeftTime), 1234.9);
    EXPECT_EQ(e.delayTime[0], 1234 / 5000.0);

    // "- 2 -" at 90 BPM: 2 x 166.67 ms.
    rig.Set(kLeftSync, 2.0 / 9.0);
    auto in = TestSignal(2, 64);
    std::vector<std::vector<float>> out(2, std::vector<float>(64));
    rig.transport.SetTempo(90.0);
    rig.Render(in, out, 0, 64);
    EXPECT_DOUBLE_EQ(rig.Value(kLeftTime), 2 * (60.0 / 90.0) * 0.25 * 1000.0);
    EXPECT_EQ(e.delayTime[0], 333 / 5000.0);
    rig.Set(kLinkTime, 1.0);
    EXPECT_EQ(rig.Value(kRightTime), rig.Value(kLeftTime));
    EXPECT_EQ(e.delayTime[0], 333 / 5000.0);
    EXPECT_EQ(e.delayTime[1], 333 / 5000.0);
}

TEST(Handler, FreshInstanceIsTheDefaultPresetRecalled)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const OvellePlus& e = rig.plug->Engine();
    // Left Sync "- 2 -" at 120 BPM: 2 sixteenths of 125 ms. Right Sync "- 4 -": 500 ms.
    EXPECT_EQ(rig.Value(kLeftTime), 250.0);
    EXPECT_EQ(rig.Value(kRightTime), 500.0);
    EXPECT_DOUBLE_EQ(e.delayTime[0], 0.05);
    EXPECT_DOUBLE_EQ(e.delayTime[1], 0.1);
    // LFO syncs "- 4 -": one cycle per beat, 2 Hz shown on a greyed knob.
    EXPECT_DOUBLE_EQ(rig.Value(kLfo1Frequency), 2.0);
    EXPECT_DOUBLE_EQ(rig.Value(kLfo2Frequency), 2.0);
    for (int p : {kLeftTime, kRightTime, kLfo1Frequency, kLfo2Frequency})
        EXPECT_TRUE(rig.Grayed(p)) << p;
    EXPECT_FALSE(rig.Grayed(kLeftFeedback));
    EXPECT_DOUBLE_EQ(e.feedback[0], 0.3);
    EXPECT_EQ(e.adLevels, 65535);
    EXPECT_DOUBLE_EQ(e.mix, 0.5);
}

TEST(Handler, Links)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const OvellePlus& e = rig.plug->Engine();

    // Right side free, left synchronised to "- 2 -"; then Link Time copies sync, then time.
    rig.Set(kRightSync, 0.0);
    rig.Set(kRightTime, N(rig, kRightTime, 900.0));
    EXPECT_FALSE(rig.Grayed(kRightTime));
    rig.Set(kLinkTime, 1.0);
    EXPECT_EQ(rig.Value(kRightSync), 2.0);
    EXPECT_EQ(rig.Value(kRightTime), 250.0);
    EXPECT_DOUBLE_EQ(e.delayTime[1], 0.05);
    EXPECT_TRUE(rig.Grayed(kLeftTime));
    EXPECT_TRUE(rig.Grayed(kRightTime));
    EXPECT_NEAR(rig.ControlFor(kRightSync)->GetValue(), 2.0 / 9.0, 1e-12);

    // Linked: the right sync drives both sides.
    rig.Set(kRightSync, 3.0 / 9.0);
    EXPECT_EQ(rig.Value(kLeftSync), 3.0);
    EXPECT_EQ(rig.Value(kLeftTime), 375.0);
    EXPECT_EQ(rig.Value(kRightTime), 375.0);

    // Turning the link off changes nothing.
    rig.Set(kLinkTime, 0.0);
    EXPECT_EQ(rig.Value(kLeftSync), 3.0);
    EXPECT_EQ(rig.Value(kRightTime), 375.0);
    EXPECT_TRUE(rig.Grayed(kRightTime));

    // Link Feedback off: only the side set changes.
    rig.Set(kLinkFeedback, 0.0);
    rig.Set(kRightFeedback, 0.9);
    EXPECT_EQ(rig.Value(kLeftFeedback), 30.0);
    EXPECT_DOUBLE_EQ(e.feedback[0], 0.3);
    EXPECT_DOUBLE_EQ(e.feedback[1], 0.9);
}

TEST(TempoSync, FollowsTheHostTempoOnTheAudioThread)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const OvellePlus& e = rig.plug->Engine();
    rig.Set(kLeftSync, 4.0 / 9.0);
    EXPECT_EQ(rig.Value(kLeftTime), 500.0); // 4 x 125 ms at 120 BPM
    EXPECT_DOUBLE_EQ(e.delayTime[0], 0.1);
    rig.Set(kRightSync, 0.0);
    rig.Set(kRightTime, N(rig, kRightTime, 800.0));

    auto in = TestSignal(2, 256);
    std::vector<std::vector<float>> out(2, std::vector<float>(256));
    rig.transport.SetTempo(90.0);
    rig.Render(in, out, 0, 256);
    EXPECT_EQ(rig.plug->HostTempoInUse(), 90.0);
    EXPECT_DOUBLE_EQ(rig.Value(kLeftTime), 4 * (60.0 / 90.0) * 0.25 * 1000.0); // 666.666... ms
    EXPECT_DOUBLE_EQ(e.delayTime[0], 666 / 5000.0);
    EXPECT_EQ(rig.Value(kRightTime), 800.0); // sync off: left alone
    // A synchronised LFO follows the tempo too: "- 4 -" is one cycle per beat, 1.5 Hz at 90 BPM.
    EXPECT_DOUBLE_EQ(rig.Value(kLfo1Frequency), 1.5);
    rig.Set(kLfo1Sync, 9.0 / 9.0);
    EXPECT_DOUBLE_EQ(rig.Value(kLfo1Frequency), 1.0 / ((60.0 / 90.0) * 4.0)); // 16 sixteenths
    rig.Set(kLfo1Sync, 0.0);
    EXPECT_FALSE(rig.Grayed(kLfo1Frequency));

    // A sync value between 0 and 1 names no note: nothing greyed, no division by zero.
    rig.Set(kLfo2Sync, 0.05);
    EXPECT_NEAR(rig.Value(kLfo2Sync), 0.5, 1e-12);
    EXPECT_FALSE(rig.Grayed(kLfo2Frequency));
    EXPECT_DOUBLE_EQ(rig.Value(kLfo2Frequency), 1.5);
    rig.Set(kLeftSync, 0.05);
    EXPECT_FALSE(rig.Grayed(kLeftTime));
}

TEST(TempoSync, EachLfoFollowsATempoChangeByItsOwnSync)
{
    // From 120 to 90 BPM: a synchronised LFO ("- 4 -", one cycle per beat) runs and shows its
    // rate at the new tempo; a free one keeps its 2 Hz, on the engine and on its knob.
    const struct
    {
        bool lfo1Synced;
        bool lfo2Synced;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases)
    {
        RenderRig rig;
        ASSERT_EQ(rig.Init(), AAX_SUCCESS);
        const bool synced[2] = {c.lfo1Synced, c.lfo2Synced};
        for (int lfo = 0; lfo < 2; ++lfo)
        {
            const int sync = lfo == 0 ? kLfo1Sync : kLfo2Sync;
            const int frequency = lfo == 0 ? kLfo1Frequency : kLfo2Frequency;
            rig.Set(sync, synced[lfo] ? 4.0 / 9.0 : 0.0);
            if (!synced[lfo])
                rig.Set(frequency, N(rig, frequency, 2.0));
        }
        auto in = TestSignal(2, 512);
        std::vector<std::vector<float>> out(2, std::vector<float>(512));
        rig.Render(in, out, 0, 256);
        rig.transport.SetTempo(90.0);
        rig.Render(in, out, 256, 256);

        const OvellePlus& e = rig.plug->Engine();
        for (int lfo = 0; lfo < 2; ++lfo)
        {
            const double expected = synced[lfo] ? 1.0 / ((60.0 / 90.0) * 1.0) : 2.0;
            const std::string row =
                std::string(c.lfo1Synced ? "(on, off)" : "(off, on)") + " LFO " + std::to_string(lfo + 1);
            EXPECT_DOUBLE_EQ(rig.Value(lfo == 0 ? kLfo1Frequency : kLfo2Frequency), expected) << row;
            EXPECT_DOUBLE_EQ(e.sine[lfo].frequency, expected) << row;
            EXPECT_DOUBLE_EQ(e.triangle[lfo].frequency, expected) << row;
            EXPECT_EQ(e.lfoFrequency[lfo], synced[lfo] ? 1.0 : 2.0) << row; // the free rate stays
        }
    }
}

TEST(BlockPath, BypassIsBitExact)
{
    for (int channels : {1, 2})
    {
        RenderRig rig(48000.0f, channels);
        ASSERT_EQ(rig.Init(), AAX_SUCCESS);
        rig.Bypass(true);
        auto in = TestSignal(channels, 3000);
        // Bypass passes the host's samples untouched, denormals and NaN included.
        in[0][10] = std::numeric_limits<float>::denorm_min();
        in[0][11] = std::numeric_limits<float>::quiet_NaN();
        const auto out = rig.RenderAll(in, {512, 37, 1000});
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(std::memcmp(out[c].data(), in[c].data(), in[c].size() * sizeof(float)), 0) << channels;
    }
}

TEST(BlockPath, MonoIsTheLeftOfStereoWithSilentRight)
{
    RenderRig mono(44100.0f, 1), stereo(44100.0f, 2);
    ASSERT_EQ(mono.Init(), AAX_SUCCESS);
    ASSERT_EQ(stereo.Init(), AAX_SUCCESS);
    auto in = TestSignal(2, 4096);
    std::fill(in[1].begin(), in[1].end(), 0.0f);
    const auto outMono = mono.RenderAll({in[0]}, {512});
    const auto outStereo = stereo.RenderAll(in, {512});
    EXPECT_EQ(outMono[0], outStereo[0]);
    float peak = 0.0f;
    for (float v : outMono[0])
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

TEST(BlockPath, BlockSplitsDoNotChangeTheOutput)
{
    const auto in = TestSignal(2, 20000);
    RenderRig constant, varying;
    ASSERT_EQ(constant.Init(), AAX_SUCCESS);
    ASSERT_EQ(varying.Init(), AAX_SUCCESS);
    for (RenderRig* r : {&constant, &varying})
    {
        r->Set(kLeftTimeLfo1Mod, 0.5); // modulation keeps the lines moving
        r->transport.SetPlaying(true);
    }
    // A first block of 512 in both, so the later lengths are the only difference.
    const auto a = constant.RenderAll(in, {512});
    const auto b = varying.RenderAll(in, {512, 37, 1, 1024, 256, 3, 700});
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

TEST(Robustness, OneHugeSampleInDynamicModeGivesNoInfiniteOutput)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    rig.Set(kDynamicMode, 1.0);
    auto in = TestSignal(2, 3 * 44100);
    in[0][1000] = 1e30f;
    const auto out = rig.RenderAll(in, {512});
    int notFinite = 0;
    float lastSecondPeak = 0.0f;
    for (const auto& channel : out)
        for (size_t i = 0; i < channel.size(); ++i)
        {
            notFinite += std::isfinite(channel[i]) ? 0 : 1;
            if (i >= 2 * 44100)
                lastSecondPeak = std::max(lastSecondPeak, std::fabs(channel[i]));
        }
    EXPECT_EQ(notFinite, 0);
    EXPECT_LT(lastSecondPeak, 10.0f);
}

TEST(Robustness, BadHostInputChangesNothingItShouldNot)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    RenderRig zeroRate(0.0f);
    EXPECT_NE(zeroRate.Init(), AAX_SUCCESS);
    EXPECT_EQ(zeroRate.plug->GetNumberOfParameters(), 0);

    RenderRig rig(32000.0f);
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    rig.Set(kOutLoPass, 1.0); // 20 kHz, above the 16 kHz Nyquist limit
    rig.Set(kFeedbackDistortion, 1.0);

    // Host values outside 0..1 are clamped, non-finite ones and unknown identifiers refused.
    const double before = rig.Value(kLeftFeedback);
    EXPECT_NE(rig.Set(kLeftFeedback, nan), AAX_SUCCESS);
    EXPECT_EQ(rig.Value(kLeftFeedback), before);
    rig.Set(kDryWet, 1.5);
    EXPECT_EQ(rig.Value(kDryWet), 100.0);
    rig.Set(kInputLevel, -0.5);
    EXPECT_EQ(rig.Value(kInputLevel), -30.0);
    EXPECT_NE(rig.plug->UpdateParameterNormalizedValue("36", 0.5), AAX_SUCCESS);
    EXPECT_NE(rig.plug->UpdateParameterNormalizedValue("01", 0.5), AAX_SUCCESS);
    rig.plug->ApplyHostParameterValue("0", 0.5);
    rig.plug->ApplyHostParameterValue("1x", 0.5);
    rig.plug->ApplyHostParameterValue(nullptr, 0.5);

    auto in = TestSignal(2, 2048);
    in[0][100] = std::numeric_limits<float>::quiet_NaN();
    in[1][300] = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> out(2, std::vector<float>(2048, 7.0f));
    for (double tempo : {0.0, -1.0, nan, inf, 97.0, nan})
    {
        rig.transport.SetTempo(tempo);
        rig.Render(in, out, 0, 512);
        const auto written = out;
        rig.Render(in, out, 0, 0); // an empty block is skipped whole
        EXPECT_EQ(out, written);
    }
    EXPECT_EQ(rig.plug->HostTempoInUse(), 97.0);
    rig.Render(in, out, 0, 2048);
    for (int c = 0; c < 2; ++c)
        for (float v : out[c])
            ASSERT_TRUE(std::isfinite(v));
    for (int i = 0; i < kParamCount; ++i)
    {
        const IParam* p = rig.plug->GetParam(i);
        EXPECT_GE(p->Value(), p->GetMin()) << i;
        EXPECT_LE(p->Value(), p->GetMax()) << i;
    }
}
