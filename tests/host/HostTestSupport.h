#pragma once
// Temporary folders, audio files, running the ovelle-host command, and rendering the same
// audio in-process through the plug-in library for comparison.
#include "host/ModuleHost.h"
#include "platform/common/CompilerQuirks.h"
#include "plugin/DescribeEffect.h"
#include "tests/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hosttest
{

struct Audio
{
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<float> samples; // interleaved
    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

inline void WriteAudio(const std::string& path, const Audio& a)
{
    SF_INFO info{};
    info.channels = a.channels;
    info.samplerate = a.rate;
    info.format = a.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    ASSERT_EQ(sf_writef_float(f, a.samples.data(), sf_count_t(a.Frames())), sf_count_t(a.Frames()));
    sf_close(f);
}

inline Audio ReadAudio(const std::string& path)
{
    Audio a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return a;
    a.channels = info.channels;
    a.rate = info.samplerate;
    a.format = info.format;
    a.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, a.samples.data(), info.frames);
    sf_close(f);
    return a;
}

// A test signal with transients, tones and noise, so that echoes and filters all show.
inline Audio TestSignal(int channels, int rate, double seconds, int format)
{
    Audio a;
    a.channels = channels;
    a.rate = rate;
    a.format = format;
    const size_t frames = size_t(seconds * rate);
    a.samples.resize(frames * size_t(channels));
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / rate;
        const double burst = std::fmod(t, 0.4) < 0.03 ? 1.0 : 0.0;
        for (int c = 0; c < channels; ++c)
        {
            noise = noise * 1664525u + 1013904223u;
            const double n = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.2;
            const double tone = 0.3 * std::sin(2.0 * 3.14159265358979 * (330.0 + 110.0 * c) * t);
            a.samples[i * size_t(channels) + size_t(c)] = float(burst * (tone + n));
        }
    }
    return a;
}

struct CommandResult
{
    int code = -1;
    std::string out;
    std::string err;
};

// An argument vector for exec or a main function, over the words (which must outlive it).
inline std::vector<char*> Argv(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// A reader of the FIFO that takes the first bytes and goes away.
class ReaderThatLeaves
{
public:
    explicit ReaderThatLeaves(const std::string& fifo)
        : mFifo(fifo), mThread(
                           [fifo]
                           {
                               const int fd = open(fifo.c_str(), O_RDONLY);
                               char head[16];
                               EXPECT_GT(read(fd, head, sizeof head), 0);
                               close(fd);
                           })
    {
    }
    // After the command: should it have failed before opening the FIFO, the reader still waits.
    void Join()
    {
        if (const int unblock = open(mFifo.c_str(), O_WRONLY | O_NONBLOCK); unblock >= 0)
            close(unblock);
        mThread.join();
    }

private:
    std::string mFifo;
    std::thread mThread;
};

inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string Slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs ovelle-host with the arguments; its output goes to files outside `dir`. A run that
// does not end within two minutes is stopped and gives code 124. Without a display: the
// command never sees one, whatever the environment of the tests. `under`: a shell command the
// run is handed to as its last arguments (one that sets up a mount, say).
inline CommandResult RunHost(const std::vector<std::string>& args, const std::string& under = "")
{
    char name[] = "/tmp/ovelle-host-run-XXXXXX";
    const std::string logs = mkdtemp(name) ? name : "/tmp";
    std::string command =
        under + (under.empty() ? "" : " ") + "env -u DISPLAY timeout -k 5 120 " + Quote(OVELLE_HOST_COMMAND);
    OVELLE_GCC_FALSE_ALARMS_OFF
    for (const std::string& a : args)
        command += " " + Quote(a);
    OVELLE_GCC_FALSE_ALARMS_ON
    command += " >" + logs + "/out 2>" + logs + "/err";
    const int status = std::system(command.c_str());
    CommandResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(logs + "/out");
    r.err = Slurp(logs + "/err");
    std::filesystem::remove_all(logs);
    return r;
}

// A terminal for the command's standard error: both ends (`terminal` for the test, `side` for
// the command), in raw mode so that lines come as written, without carriage returns. False, with
// a test failure, when there is none.
inline bool OpenRawTerminal(int* terminal, int* side)
{
    *terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    *side = *terminal >= 0 && grantpt(*terminal) == 0 && unlockpt(*terminal) == 0
                ? open(ptsname(*terminal), O_RDWR | O_NOCTTY | O_CLOEXEC)
                : -1;
    if (*side < 0)
    {
        ADD_FAILURE() << "no terminal: " << std::strerror(errno);
        return false;
    }
    termios raw{};
    tcgetattr(*side, &raw);
    cfmakeraw(&raw);
    tcsetattr(*side, TCSANOW, &raw);
    return true;
}

// Reads the terminal into *err until every writer is gone or the deadline passes; a render's
// progress line ("rendering IN  n%") stops `child` with SIGTERM. Returns whether it was stopped.
inline bool ReadTerminal(int terminal, pid_t child, std::chrono::steady_clock::time_point deadline, std::string* err)
{
    bool stopped = false;
    for (pollfd p{terminal, POLLIN, 0}; std::chrono::steady_clock::now() < deadline && poll(&p, 1, 1000) >= 0;)
    {
        if (p.revents == 0)
            continue;
        char buf[4096];
        const ssize_t n = read(terminal, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // EIO once every writer is gone
            break;
        err->append(buf, size_t(n));
        if (!stopped && err->find("rendering") != std::string::npos)
        {
            kill(child, SIGTERM);
            stopped = true;
        }
    }
    return stopped;
}

// Runs ovelle-host as RunHost does, but with standard error on a terminal, where a long render
// shows its progress ("rendering IN  n%"). A run that shows progress is stopped there, so that
// a check meant to come before the render does not wait for it: it then gives code -1.
inline CommandResult RunHostOnTerminal(const std::vector<std::string>& args)
{
    CommandResult r;
    int terminal = -1, side = -1;
    if (!OpenRawTerminal(&terminal, &side))
        return r;
    std::vector<std::string> words = {"env", "-u", "DISPLAY", "timeout", "-k", "5", "120", OVELLE_HOST_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(words);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(side, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(side);
    // The command ends within its own time limit (timeout 120 above).
    const bool stopped = ReadTerminal(terminal, child, std::chrono::steady_clock::time_point::max(), &r.err);
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    r.code = WIFEXITED(status) && !stopped ? WEXITSTATUS(status) : -1;
    return r;
}

// How RunHostDirectly starts the command: descriptors given to it and closed in it, and what
// the child and the test do between the fork and the exec.
struct DirectRun
{
    // {number in the command, descriptor of the test}: the test's descriptor is closed in the
    // test once the command has it (a pipe's end then goes with the command).
    std::vector<std::pair<int, int>> give;
    std::vector<int> closed;
    std::function<void()> inChild;           // last, before the exec
    std::function<void(pid_t child)> inTest; // after the fork
};

// Runs the built command itself, with no shell or wrapper in between (which could open files of
// their own at a closed descriptor's number, and would have process ids of their own): standard
// input on /dev/null, standard output into a file, standard error on a terminal, then what `how`
// gives and closes. "{pid}" in an argument stands for the command's own process id. A run that
// shows a render's progress is stopped there and gives code -1 (as RunHostOnTerminal), one that
// has not ended within two minutes code 124.
inline CommandResult RunHostDirectly(const std::vector<std::string>& args, const DirectRun& how = {})
{
    CommandResult r;
    char name[] = "/tmp/ovelle-host-run-XXXXXX";
    const std::string logs = mkdtemp(name) ? name : "/tmp";
    int terminal = -1, side = -1;
    if (!OpenRawTerminal(&terminal, &side))
        return r;
    std::vector<std::string> words = {OVELLE_HOST_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(words);
    // The process id is known in the child only: its argument is made there, without allocating.
    const auto withPid = std::find_if(words.begin(), words.end(),
                                      [](const std::string& w) { return w.find("{pid}") != std::string::npos; });
    std::string pidFormat;
    std::vector<char> pidArg;
    if (withPid != words.end())
    {
        pidFormat = *withPid;
        pidFormat.replace(pidFormat.find("{pid}"), 5, "%d");
        pidArg.resize(pidFormat.size() + 16);
    }
    const std::string out = logs + "/out";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        unsetenv("DISPLAY");
        const int null = open("/dev/null", O_RDONLY);
        const int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(log, 1);
        dup2(side, 2);
        for (const int fd : {null, log})
            if (fd > 2)
                close(fd);
        for (const auto& [number, fd] : how.give)
            dup2(fd, number);
        for (const auto& [number, fd] : how.give)
            if (fd > 2 && std::none_of(how.give.begin(), how.give.end(), [&](const auto& g) { return g.first == fd; }))
                close(fd);
        for (const int fd : how.closed)
            close(fd);
        if (withPid != words.end())
        {
            std::snprintf(pidArg.data(), pidArg.size(), pidFormat.c_str(), int(getpid()));
            argv[size_t(withPid - words.begin())] = pidArg.data();
        }
        if (how.inChild)
            how.inChild();
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(side);
    for (const auto& [number, fd] : how.give)
        close(fd);
    if (how.inTest)
        how.inTest(child);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    const bool stopped = ReadTerminal(terminal, child, deadline, &r.err);
    close(terminal);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            r.code = 124;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (r.code != 124)
        r.code = WIFEXITED(status) && !stopped ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    std::filesystem::remove_all(logs);
    return r;
}

// The first line of standard error after the module's registration lines ("***** inputs 1
// *****"), which the command sends there to keep standard output its own.
inline std::string FirstErrorLine(const std::string& err)
{
    size_t start = 0;
    while (err.compare(start, 13, "***** inputs ") == 0 && err.find('\n', start) != std::string::npos)
        start = err.find('\n', start) + 1;
    return err.substr(start, err.find('\n', start) - start);
}

// A command line that must fail; "DIR/" in its arguments and message stands for the test folder.
struct ErrorCase
{
    std::string what;
    std::vector<std::string> args;
    int code;
    std::string message; // part of the one error line
};

// The commands whose work is what they print, each to end with exit code 1 and `reason`.
inline std::vector<ErrorCase> PrintingCommands(const std::string& reason)
{
    return {
        {"describe", {"describe"}, 1, reason},
        {"describe --json", {"describe", "--json"}, 1, reason},
        {"params", {"params"}, 1, reason},
        {"presets", {"presets"}, 1, reason},
        {"presets --json", {"presets", "--json"}, 1, reason},
        {"help", {"help"}, 1, reason},
    };
}

// Runs every case through `run`: each exits with its code, says its message on its first line
// of standard error after the module's own, which starts "ovelle-host: ", and leaves the folder
// holding just `files`.
inline void ExpectErrors(
    const TempDir& dir, std::span<const ErrorCase> cases, std::vector<std::string> files,
    const std::function<CommandResult(const std::vector<std::string>&)>& run = [](const std::vector<std::string>& args)
    { return RunHost(args); })
{
    auto expand = [&](std::string s)
    {
        for (size_t p; (p = s.find("DIR/")) != std::string::npos;)
            s.replace(p, 4, dir.path + "/");
        return s;
    };
    std::sort(files.begin(), files.end());
    for (const ErrorCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(expand(a));
        const CommandResult r = run(args);
        EXPECT_EQ(r.code, c.code);
        const std::string first = FirstErrorLine(r.err);
        EXPECT_EQ(first.rfind("ovelle-host: ", 0), 0u) << r.err;
        EXPECT_NE(first.find(expand(c.message)), std::string::npos) << r.err;
        auto left = dir.Files();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, files);
    }
}

struct RenderSettings
{
    int block = 512;
    double tempo = 120.0;
    bool play = false;
    double playFrom = 0.0;
    std::vector<std::pair<std::string, double>> sets;
    bool bypass = false;
    double tailSeconds = 0.0;
};

// The same audio through an instance created in this process from the plug-in library, driven
// the way the command drives the module: equal blocks, the last one padded, the tail silent,
// and when playing, one stopped block of silence first.
inline std::vector<float> RenderInProcess(const Audio& in, const RenderSettings& s)
{
    AAX_CRecordingCollection collection;
    testing::internal::CaptureStdout();
    const AAX_Result described = DescribeEffect(&collection);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(described, AAX_SUCCESS);
    const AAX_CRecordingEffect* effect = collection.FindEffect("com.Brisko.aax.BriskoOvellePlus");
    if (!effect)
        return {};
    const AAX_CRecordingComponent* component = effect->Components().at(in.channels == 1 ? 0 : 1);
    std::string error;
    auto inst = ovelle::Instance::Create(*effect, *component, double(in.rate), &error);
    EXPECT_TRUE(inst) << error;
    if (!inst)
        return {};
    for (const auto& [id, v] : s.sets)
        EXPECT_EQ(inst->SetParameter(id, v), AAX_SUCCESS);
    if (s.bypass)
    {
        EXPECT_EQ(inst->SetBypass(true), AAX_SUCCESS);
    }
    inst->Transport().SetTempo(s.tempo);

    const size_t ch = size_t(in.channels), block = size_t(s.block);
    const size_t total = in.Frames() + size_t(std::llround(s.tailSeconds * in.rate));
    std::vector<float> out(total * ch);
    std::vector<std::vector<float>> bi(ch, std::vector<float>(block, 0.0f)), bo(ch, std::vector<float>(block, 0.0f));
    std::vector<const float*> ip;
    std::vector<float*> op;
    for (size_t c = 0; c < ch; ++c)
    {
        ip.push_back(bi[c].data());
        op.push_back(bo[c].data());
    }
    if (s.play)
    {
        // One stopped block of silence before play, its output dropped.
        inst->Render(ip.data(), op.data(), int32_t(block));
        inst->Transport().SetPlaying(true);
        inst->Transport().SetQuarterNotePosition(s.playFrom);
    }
    for (size_t start = 0; start < total; start += block)
    {
        for (size_t i = 0; i < block; ++i)
            for (size_t c = 0; c < ch; ++c)
                bi[c][i] = start + i < in.Frames() ? in.samples[(start + i) * ch + c] : 0.0f;
        inst->Render(ip.data(), op.data(), int32_t(block));
        for (size_t i = 0; i < block && start + i < total; ++i)
            for (size_t c = 0; c < ch; ++c)
                out[(start + i) * ch + c] = bo[c][i];
    }
    return out;
}

// Index of the first differing sample, or -1.
inline long FirstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return long(std::min(a.size(), b.size()));
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return long(i);
    return -1;
}

} // namespace hosttest
