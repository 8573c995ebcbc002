// Parameter changes, tempo sync and block processing, through the host's paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/plugin/RenderRig.h"

namespace
{
// Normalised value of a plain value of a parameter.
double N(const RenderRig& rig, int param, double plain)
{
    return rig.plug->GetParam(param)->ToNormalized(plain);
}
} // namespace

TEST(Handler, HostValuesReachTheEngine)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const OvellePlus& e = rig.plug->Engine();

    // Link Feedback is on by default: the amount is copied to the right side.
    rig.Set(kLeftFeedback, 0.4);
    EXPECT_EQ(rig.Value(kLeftFeedback), 40.0);
    EXPECT_EQ(rig.Value(kRightFeedback), 40.0);
    EXPECT_DOUBLE_EQ(e.feedback[0], 0.4);
    EXPECT_DOUBLE_EQ(e.feedback[1], 0.4);

    struct Case
    {
        int param;
        double plain;
        const double* field;
        double expected; // the engine value the handler's formula gives for that plain value
    };
    const Case cases[] = {
        {kLeftTime, 750.0, &e.delayTime[0], 0.15},                  // 750 / 5000
        {kRightTime, 1234.0, &e.delayTime[1], 0.2468},              // 1234 / 5000
        {kLeftTimeLfo1Mod, 50.0, &e.timeModDepth[0][0], 0.001},     // n (2n + 1) / 1000
        {kRightTimeLfo2Mod, 100.0, &e.timeModDepth[1][1], 0.003},
        {kLeftFeedbackLfo2Mod, 25.0, &e.feedbackModDepth[1][0], 0.25},
        {kLeftDelayPan, 0.0, &e.delayPan[0][0], 0.5},               // {1 - n, n}
        {kRightFeedbackPan, -100.0, &e.feedbackPan[1][1], 0.0},
        {kRightDelayPan, 100.0, &e.delayPan[1][1], 1.0},
        {kFeedbackDistortion, 100.0, &e.feedbackDrive, 6.0},        // n * 5 + 1
        {kInputLevel, -30.0, &e.inputGain, 0.0316227766016860},     // exp(dB * 0.1151292546497)
        {kOutputLevel, 6.0, &e.outputGain, 1.99526231496885},
        {kDryWet, 50.0, &e.mix, 0.5},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(rig.Set(c.param, N(rig, c.param, c.plain)), AAX_SUCCESS);
        EXPECT_NEAR(rig.Value(c.param), c.plain, 1e-9) << c.param;
        EXPECT_NEAR(*c.field, c.expected, 1e-13) << c.param;
    }

    // Bit depth: 2^b - 1 levels.
    const int32_t levels[] = {16777215, 65535, 4095, 255};
    for (int k = 0; k < 4; ++k)
    {
        rig.Set(kBitDepth, k / 3.0);
        EXPECT_EQ(e.adLevels, levels[k]) << k;
    }
    rig.Set(kAdConverterEmulation, 0.34); // holds 0.3: off for the converter
    EXPECT_FALSE(e.adEmulation);
    rig.Set(kDynamicMode, 0.34); // but on for Dynamic mode
    EXPECT_TRUE(e.dynamicMode);
    rig.Set(kLfo2Waveform, 1.0);
    EXPECT_EQ(e.lfoWaveform[1], 3);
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
