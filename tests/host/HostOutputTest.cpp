// Where ovelle-host's output goes: devices and FIFOs are written, never replaced; symlinks are
// followed; a replaced file keeps its permissions; a read-only one is refused; no temporary
// file survives a signal; formats that cannot hold the length are refused before rendering.
#include "tests/host/HostTestSupport.h"

#include "host/AudioFile.h"
#include "host/HostCommand.h"
#include "platform/common/OutputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

using namespace hosttest;

struct Node
{
    bool exists = false;
    mode_t mode = 0;
    dev_t rdev = 0;
    ino_t ino = 0;
    std::string link; // the symlink's text, when it is one
};

Node Look(const std::string& path)
{
    Node n;
    struct stat st
    {
    };
    if (lstat(path.c_str(), &st) != 0)
        return n;
    n.exists = true;
    n.mode = st.st_mode;
    n.rdev = st.st_rdev;
    n.ino = st.st_ino;
    if (S_ISLNK(st.st_mode))
    {
        char buf[4096];
        const ssize_t len = readlink(path.c_str(), buf, sizeof buf);
        if (len > 0)
            n.link.assign(buf, size_t(len));
    }
    return n;
}

bool Hidden(const std::vector<std::string>& files)
{
    return std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.rfind(".ovelle", 0) == 0; });
}

// Runs the command with `fifo` (a FIFO) among its arguments as the output; gives what the FIFO's
// reader received.
std::string ReceivedThroughFifo(const std::string& fifo, const std::vector<std::string>& args, CommandResult* r)
{
    std::string received;
    std::thread reader([&] { received = Slurp(fifo); });
    *r = RunHost(args);
    // Should the command have failed before opening it, the reader still waits: end it.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0)
        close(unblock);
    reader.join();
    return received;
}

TEST(HostOutput, OddOutputPathsAreWrittenWithoutDestroyingAnything)
{
    TempDir dir;
    const std::string in = dir / "in.wav";
    WriteAudio(in, TestSignal(2, 48000, 0.2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(RunHost({"render", in, dir / "expected.wav"}).code, 0);
    const std::string expected = Slurp(dir / "expected.wav");

    // A FIFO: its reader gets the whole file; the FIFO stays a FIFO.
    {
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        CommandResult r;
        const std::string received = ReceivedThroughFifo(dir / "fifo", {"render", in, dir / "fifo"}, &r);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(S_ISFIFO(Look(dir / "fifo").mode));
        EXPECT_TRUE(received == expected) << received.size() << " bytes received, " << expected.size() << " expected";
    }
    // A device of our own (the null device's numbers), which a wrong rename would replace. Where
    // this user may not make device nodes, the FIFO above stands for devices.
    if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    {
        const CommandResult r = RunHost({"render", in, dir / "null"});
        EXPECT_EQ(r.code, 0) << r.err;
        const Node n = Look(dir / "null");
        EXPECT_TRUE(S_ISCHR(n.mode));
        EXPECT_EQ(n.rdev, makedev(1, 3));
    }
    else
    {
        std::printf("cannot make a device node here (%s): the device case rests on the FIFO\n", std::strerror(errno));
    }
    // A symlink to a file: the link stays, its target gets the audio.
    {
        std::ofstream(dir / "target.wav") << "old";
        ASSERT_EQ(symlink("target.wav", (dir / "link.wav").c_str()), 0);
        const CommandResult r = RunHost({"render", in, dir / "link.wav"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Look(dir / "link.wav").link, "target.wav");
        EXPECT_TRUE(Slurp(dir / "target.wav") == expected);
    }
    // A symlink to a name not yet taken, in another folder: the target is made.
    {
        ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
        ASSERT_EQ(symlink("sub/new.wav", (dir / "dangling.wav").c_str()), 0);
        const CommandResult r = RunHost({"render", in, dir / "dangling.wav"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Look(dir / "dangling.wav").link, "sub/new.wav");
        EXPECT_TRUE(Slurp(dir / "sub/new.wav") == expected);
    }
    // A regular file keeps its permissions.
    {
        std::ofstream(dir / "private.wav") << "old";
        ASSERT_EQ(chmod((dir / "private.wav").c_str(), 0640), 0);
        const CommandResult r = RunHost({"render", in, dir / "private.wav"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Look(dir / "private.wav").mode & 07777, 0640u);
        EXPECT_TRUE(Slurp(dir / "private.wav") == expected);
    }
    // A read-only file is refused and left alone, even for a user who could write it anyway.
    {
        std::ofstream(dir / "locked.wav") << "keep me";
        ASSERT_EQ(chmod((dir / "locked.wav").c_str(), 0444), 0);
        const CommandResult r = RunHost({"render", in, dir / "locked.wav"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot write " + dir / "locked.wav" + ": it is read-only"), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(dir / "locked.wav"), "keep me");
    }
    // A folder is refused.
    {
        const CommandResult r = RunHost({"render", in, dir / "sub"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("it is a folder"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(Hidden(dir.Files()));
    EXPECT_TRUE(dir.Files().size() > 0);
}

// Starts a long render in a child process and signals it once it is writing.
struct SignalCase
{
    int signal;
    bool unnamed; // the file system's unnamed temporary files, or the named fallback
};

TEST(HostOutput, NoTemporaryFileSurvivesASignal)
{
    const SignalCase cases[] = {{SIGINT, true},  {SIGTERM, true},  {SIGHUP, true}, {SIGKILL, true},
                                {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}};
    for (const SignalCase& c : cases)
    {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.unnamed ? ", unnamed" : ", named"));
        TempDir dir;
        WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        std::ofstream(dir / "out.wav") << "old";
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ovelle::OutputFile::UseUnnamedTemporaries(c.unnamed);
            ovelle::RenderOptions o;
            o.input = dir / "in.wav";
            o.output = dir / "out.wav";
            o.module = OVELLE_MODULE_FILE;
            o.tailSeconds = 3600.0;
            std::string error;
            testing::internal::CaptureStdout();
            _exit(ovelle::RenderFile(o, &error) == ovelle::kExitOk ? 0 : 3);
        }
        // Signalled once the render has run a while (and, when named, once its file shows).
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500) &&
                (c.unnamed || Hidden(dir.Files())))
                break;
        }
        if (!c.unnamed)
        {
            EXPECT_TRUE(Hidden(dir.Files()));
        }
        kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        auto files = dir.Files();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"in.wav", "out.wav"}));
        EXPECT_EQ(Slurp(dir / "out.wav"), "old");
    }
}

TEST(HostOutput, NamedFallbackReplacesTheFileToo)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(1, 22050, 0.1, SF_FORMAT_AIFF | SF_FORMAT_PCM_24));
    std::ofstream(dir / "out.aiff") << "old";
    ASSERT_EQ(chmod((dir / "out.aiff").c_str(), 0604), 0);
    ovelle::OutputFile::UseUnnamedTemporaries(false);
    ovelle::RenderOptions o;
    o.input = dir / "in.wav";
    o.output = dir / "out.aiff";
    o.module = OVELLE_MODULE_FILE;
    std::string error;
    testing::internal::CaptureStdout();
    const int code = ovelle::RenderFile(o, &error);
    testing::internal::GetCapturedStdout();
    ovelle::OutputFile::UseUnnamedTemporaries(true);
    ASSERT_EQ(code, ovelle::kExitOk) << error;
    EXPECT_EQ(ReadAudio(dir / "out.aiff").Frames(), 2205u);
    EXPECT_EQ(Look(dir / "out.aiff").mode & 07777, 0604u);
    EXPECT_EQ(dir.Files().size(), 2u);
}

// The editor's picture goes where rendered audio would: the same rules, the same refusals.
TEST(HostOutput, TheEditorPictureFollowsTheSameRules)
{
    TempDir dir;
    const std::string png = "\x89PNG";
    {
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        CommandResult r;
        const std::string received = ReceivedThroughFifo(dir / "fifo", {"editor", "--png", dir / "fifo"}, &r);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(S_ISFIFO(Look(dir / "fifo").mode));
        EXPECT_EQ(received.substr(0, 4), png);
    }
    {
        std::ofstream(dir / "target.png") << "old";
        ASSERT_EQ(symlink("target.png", (dir / "link.png").c_str()), 0);
        const CommandResult r = RunHost({"editor", "--png", dir / "link.png"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Look(dir / "link.png").link, "target.png");
        EXPECT_EQ(Slurp(dir / "target.png").substr(0, 4), png);
    }
    {
        std::ofstream(dir / "private.png") << "old";
        ASSERT_EQ(chmod((dir / "private.png").c_str(), 0640), 0);
        const CommandResult r = RunHost({"editor", "--png", dir / "private.png"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Look(dir / "private.png").mode & 07777, 0640u);
    }
    {
        std::ofstream(dir / "locked.png") << "keep me";
        ASSERT_EQ(chmod((dir / "locked.png").c_str(), 0444), 0);
        const CommandResult r = RunHost({"editor", "--png", dir / "locked.png"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot write " + dir / "locked.png" + ": it is read-only"), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(dir / "locked.png"), "keep me");
    }
    EXPECT_FALSE(Hidden(dir.Files()));
}

struct FormatCase
{
    const char* what;
    int input;
    int channels;
    int64_t frames;
    bool accepted;
    int output;
};

TEST(HostOutput, FormatsThatCannotHoldTheLengthAreRefusedOrWidened)
{
    constexpr int64_t kHourAt192k = int64_t(3600) * 192000;
    const int wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const FormatCase cases[] = {
        {"short WAV", wavFloat, 2, 48000, true, wavFloat},
        {"an hour of 192 kHz float stereo WAV: 5.5 GB", wavFloat, 2, kHourAt192k, true,
         SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        {"the same in mono 16-bit: 1.4 GB", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kHourAt192k, true,
         SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"WAVE_FORMAT_EXTENSIBLE", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 2, kHourAt192k, true,
         SF_FORMAT_RF64 | SF_FORMAT_PCM_32},
        {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, kHourAt192k, false, 0},
        {"AU", SF_FORMAT_AU | SF_FORMAT_FLOAT, 2, kHourAt192k, false, 0},
        {"W64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 2, kHourAt192k, true, SF_FORMAT_W64 | SF_FORMAT_DOUBLE},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, kHourAt192k, true, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        int format = 0;
        std::string reason;
        EXPECT_EQ(ovelle::OutputFormatFor(c.input, c.channels, c.frames, &format, &reason), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ(format, c.output);
        }
        else
        {
            EXPECT_NE(reason.find("cannot hold"), std::string::npos);
        }
    }

    // Through the command: refused before anything is rendered or written.
    TempDir dir;
    WriteAudio(dir / "in.aiff", TestSignal(2, 384000, 0.01, SF_FORMAT_AIFF | SF_FORMAT_FLOAT));
    const CommandResult r = RunHost({"render", dir / "in.aiff", dir / "out.aiff", "--tail", "3600"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write " + dir / "out.aiff" + ": the input's file format cannot hold"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dir.Files().size(), 1u);
}

} // namespace
