// Files rendered by ovelle-host through the module, against the same audio rendered in-process.
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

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

// --bypass, or the bypass parameter set by name and text as params lists it.
TEST(HostRender, BypassGivesTheInputBack)
{
    TempDir dir;
    const std::vector<std::string> bypasses[] = {{"--bypass"}, {"--set", "Master Bypass=on"}};
    for (int channels : {1, 2})
        for (const std::vector<std::string>& bypass : bypasses)
        {
            SCOPED_TRACE(std::to_string(channels) + " " + bypass.back());
            // 16-bit samples come back exactly when nothing touches them.
            const Audio in = TestSignal(channels, 44100, 1.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            WriteAudio(dir / "in.wav", in);
            std::vector<std::string> args = {"render", dir / "in.wav", dir / "out.wav", "--block", "100"};
            args.insert(args.end(), bypass.begin(), bypass.end());
            const CommandResult r = RunHost(args);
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

// Running out of memory anywhere in a render is a failure with a reason, never an abort, and
// leaves no output. A 768 kHz input in blocks of 65536 frames, under address-space limits from
// where the instance cannot be made to where the render succeeds, meets every allocation of
// the command on the way.
TEST(HostRender, OutOfMemoryFailsWithAMessageAndWritesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 768000, 0.1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    int succeeded = 0, refused = 0;
    for (rlim_t megabytes = 64; megabytes <= 128; ++megabytes)
    {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            const rlimit limit{megabytes << 20, megabytes << 20};
            const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (setrlimit(RLIMIT_AS, &limit) != 0 || err < 0 || dup2(err, 2) < 0)
                _exit(99);
            const std::string in = dir / "in.wav", out = dir / "out.wav";
            execl(OVELLE_HOST_COMMAND, OVELLE_HOST_COMMAND, "render", in.c_str(), out.c_str(), "--block", "65536",
                  static_cast<char*>(nullptr));
            _exit(98);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << Slurp(dir / "err");
        const int code = WEXITSTATUS(status);
        if (code == 0)
        {
            ++succeeded;
            EXPECT_EQ(ReadAudio(dir / "out.wav").Frames(), 76800u);
            std::filesystem::remove(dir / "out.wav");
            continue;
        }
        ++refused;
        EXPECT_EQ(code, 1);
        const std::string first = FirstErrorLine(Slurp(dir / "err"));
        EXPECT_NE(first.find("memory"), std::string::npos) << first;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        EXPECT_EQ(dir.Files().size(), 2u);
    }
    // The range spans both ends.
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(refused, 0);
}

// The same command on the same input gives the same bytes, a second later too: no time stamp
// in the output (the audio library's PEAK chunk of float files holds one).
TEST(HostRender, ARenderIsReproducibleByteForByte)
{
    const std::pair<const char*, int> formats[] = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},   {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT}, {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
        {"float.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT}, {"float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},  {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    TempDir dir;
    for (const auto& [name, format] : formats)
        WriteAudio(dir / name, TestSignal(2, 44100, 0.3, format));
    auto renderAll = [&](const std::string& prefix)
    {
        for (const auto& [name, format] : formats)
        {
            const CommandResult r = RunHost({"render", dir / name, dir / (prefix + name), "--preset", "5"});
            EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        }
    };
    renderAll("a-");
    // Time stamps count seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    renderAll("b-");
    for (const auto& [name, format] : formats)
    {
        const std::string a = Slurp(dir / ("a-" + std::string(name)));
        EXPECT_GT(a.size(), 1000u) << name;
        EXPECT_TRUE(a == Slurp(dir / ("b-" + std::string(name)))) << name << " differs";
    }
}

} // namespace
