// Files rendered by ovelle-host through the module, against the same audio rendered in-process.
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using namespace hosttest;

std::vector<std::string> Args(const std::string& in, const std::string& out, const RenderSettings& s)
{
    std::vector<std::string> a = {
        "render", in, out, "--block", std::to_string(s.block), "--tempo", std::to_string(s.tempo)};
    if (s.play)
        a.insert(a.end(), {"--play-from", std::to_string(s.playFrom)});
    for (const auto& [id, v] : s.sets)
        a.insert(a.end(), {"--set", id + "=" + std::to_string(v)});
    if (s.bypass)
        a.push_back("--bypass");
    if (s.tailSeconds > 0)
        a.insert(a.end(), {"--tail", std::to_string(s.tailSeconds)});
    return a;
}

struct Case
{
    const char* what;
    int channels;
    int rate;
    RenderSettings settings;
};

// Float files, so that the comparison is exact: the module and the in-process library run the
// same code on the same samples.
TEST(HostRender, ModuleOutputEqualsInProcessSampleForSample)
{
    RenderSettings playing;
    playing.block = 333;
    playing.tempo = 100.0;
    playing.play = true;
    playing.playFrom = 8.0;
    playing.tailSeconds = 0.75;
    RenderSettings set;
    set.sets = {{"1", 0.2}, {"4", 0.9}, {"35", 1.0}};
    const Case cases[] = {
        {"stereo, defaults", 2, 48000, {}},
        {"mono", 1, 44100, {}},
        {"stereo, odd block, playing at 100 BPM from bar 3, tail", 2, 48000, playing},
        {"mono, set parameters", 1, 48000, set},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Audio in = TestSignal(c.channels, c.rate, 1.5, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        WriteAudio(dir / "in.wav", in);
        const CommandResult r = RunHost(Args(dir / "in.wav", dir / "out.wav", c.settings));
        ASSERT_EQ(r.code, 0) << r.err;
        const Audio out = ReadAudio(dir / "out.wav");
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.format, in.format);
        const size_t tail = size_t(std::llround(c.settings.tailSeconds * c.rate));
        EXPECT_EQ(out.Frames(), in.Frames() + tail);
        const std::vector<float> expected = RenderInProcess(in, c.settings);
        EXPECT_EQ(FirstDifference(out.samples, expected), -1);
        EXPECT_NE(FirstDifference(out.samples, std::vector<float>(out.samples.size(), 0.0f)), -1) << "silent";
    }
}

TEST(HostRender, BypassGivesTheInputBack)
{
    TempDir dir;
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        // 16-bit samples come back exactly when nothing touches them.
        const Audio in = TestSignal(channels, 44100, 1.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        WriteAudio(dir / "in.wav", in);
        const CommandResult r = RunHost({"render", dir / "in.wav", dir / "out.wav", "--bypass", "--block", "100"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Audio original = ReadAudio(dir / "in.wav");
        const Audio out = ReadAudio(dir / "out.wav");
        EXPECT_EQ(out.format, original.format);
        EXPECT_EQ(FirstDifference(out.samples, original.samples), -1);
    }
}

TEST(HostRender, SetChangesTheSoundAsTheSameHostCallInProcess)
{
    TempDir dir;
    const Audio in = TestSignal(2, 48000, 1.5, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    WriteAudio(dir / "in.wav", in);
    // "7" Left Sync off, then "1" Left Time short, and "34" Dry/Wet: an earlier left echo in a
    // wetter mix.
    RenderSettings set;
    set.sets = {{"7", 0.0}, {"1", 0.05}, {"34", 0.9}};
    ASSERT_EQ(RunHost(Args(dir / "in.wav", dir / "plain.wav", {})).code, 0);
    const CommandResult r = RunHost(Args(dir / "in.wav", dir / "set.wav", set));
    ASSERT_EQ(r.code, 0) << r.err;
    const Audio plain = ReadAudio(dir / "plain.wav"), changed = ReadAudio(dir / "set.wav");
    EXPECT_NE(FirstDifference(plain.samples, changed.samples), -1) << "--set made no difference";
    EXPECT_EQ(FirstDifference(changed.samples, RenderInProcess(in, set)), -1);
}

// The transport stands still for one block before play, so the first block of IN is its start,
// where synced LFOs align to the song position: positions at the same place of every cycle
// sound the same, others do not. Both LFOs of "DL Light Phases" make one cycle per two
// sixteenths, half a quarter note.
TEST(HostRender, PlayFromAlignsSyncedLfosToTheSongPosition)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 44100, 1.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    auto render = [&](const std::string& position)
    {
        const std::string out = dir / ("at" + position + ".wav");
        const CommandResult r =
            RunHost({"render", dir / "in.wav", out, "--preset", "DL Light Phases", "--play-from", position});
        EXPECT_EQ(r.code, 0) << r.err;
        return ReadAudio(out).samples;
    };
    const std::vector<float> start = render("0");
    ASSERT_FALSE(start.empty());
    for (const char* same : {"32", "0.5"})
        EXPECT_EQ(FirstDifference(start, render(same)), -1) << same;
    for (const char* elsewhere : {"0.375", "0.25"})
        EXPECT_NE(FirstDifference(start, render(elsewhere)), -1) << elsewhere;
}

} // namespace
