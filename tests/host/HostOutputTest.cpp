// Where ovelle-host's output goes: devices and FIFOs are written, never replaced; symlinks are
// followed; a replaced file keeps its permissions; a read-only one is refused; no temporary
// file survives a signal; formats that cannot hold the length are refused before rendering.
#include "tests/host/HostTestSupport.h"

#include "host/AudioFile.h"
#include "host/HostCommand.h"
#include "platform/common/OutputFile.h"
#include "plugin/ParameterTable.h"
#include "tests/host/CrashNote.h"
#include "tests/plugin/RenderRig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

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

std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename());
    return names;
}

bool Hidden(const std::vector<std::string>& files)
{
    return std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.rfind(".ovelle", 0) == 0; });
}

// Runs `write` (which writes into `fifo`, a FIFO); gives what the FIFO's reader received.
std::string ReceivedThroughFifo(const std::string& fifo, const std::function<CommandResult()>& write, CommandResult* r)
{
    std::string received;
    std::thread reader([&] { received = Slurp(fifo); });
    *r = write();
    // Should the writer have failed before opening it, the reader still waits: end it.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0)
        close(unblock);
    reader.join();
    return received;
}

std::string ReceivedThroughFifo(const std::string& fifo, const std::vector<std::string>& args, CommandResult* r)
{
    return ReceivedThroughFifo(
        fifo, [&] { return RunHost(args); }, r);
}

// A render in a child process, which `sig` ends as it would end the command.
pid_t StartRender(const ovelle::RenderOptions& o, bool unnamed, int sig)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child != 0)
        return child;
    signal(sig, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ovelle::OutputFile::UseUnnamedTemporaries(unnamed);
    std::string error;
    testing::internal::CaptureStdout();
    _exit(ovelle::RenderFile(o, &error) == ovelle::kExitOk ? 0 : 3);
}

// The reading end of a FIFO, opened without waiting and given once the writer's first bytes are
// there (the writer is then feeding it); -1 when none come within 30 s.
int AwaitFirstBytes(const std::string& fifo)
{
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    pollfd p{fd, POLLIN, 0};
    if (fd >= 0 && poll(&p, 1, 30000) == 1)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// What a FIFO receives until its writer closes it; what came by then if nothing comes for 30 s.
std::string ReadFifoToEnd(const std::string& fifo)
{
    std::string got;
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Polled before reading: a read before the writer has come would say the end.
    for (pollfd p{fd, POLLIN, 0}; fd >= 0 && poll(&p, 1, 30000) == 1;)
    {
        char buf[65536];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, size_t(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    if (fd >= 0)
        close(fd);
    return got;
}

// The append-only and immutable flags of a file or folder; false where the file system has none.
bool SetFlags(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int now = 0;
    const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &now) == 0 &&
                     (now = (now & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags, ioctl(fd, FS_IOC_SETFLAGS, &now) == 0);
    if (fd >= 0)
        close(fd);
    return set;
}

// The editor's "Save Program..." on the real plug-in: the preset selector, its file dialog
// answered with the path, and the reason the plug-in gives its host when the save fails.
class SaveProgramThroughTheSelector
{
public:
    SaveProgramThroughTheSelector()
    {
        EXPECT_EQ(mRig.Init(), AAX_SUCCESS);
        mRig.plug->GetGUI()->OpenWindow(nullptr);
        mRig.plug->StandInPresets()->SetProgramFileListener(
            [this](const std::string& why)
            {
                std::lock_guard<std::mutex> lock(mLock);
                mReasons += "ovelle-host: " + why + "\n";
            });
    }
    CommandResult Save(const std::string& path)
    {
        IGraphics* gui = mRig.plug->GetGUI();
        const IRECT box = *mRig.displays.presetMenu->GetRECT();
        gui->Responder().QueuePopupPick(kPresetCount + 1);
        gui->Responder().QueueFile(path);
        gui->OnMouseDown(box.L + 5, box.T + 5, IMouseState{true, false, false, false, false});
        gui->OnMouseUp(box.L + 5, box.T + 5, IMouseState{true, false, false, false, false});
        std::lock_guard<std::mutex> lock(mLock);
        CommandResult r;
        r.code = mReasons.empty() ? 0 : 1;
        r.err = std::exchange(mReasons, {});
        return r;
    }

private:
    RenderRig mRig;
    std::mutex mLock;
    std::string mReasons;
};

// Program files carry the current preset's name, which "Save Program..." renames after each
// file: the header and the values must be the expected ones.
bool SameProgram(const std::string& got, const std::string& expected)
{
    return got.size() == expected.size() && got.size() > 56 && got.compare(0, 28, expected, 0, 28) == 0 &&
           got.compare(56, std::string::npos, expected, 56, std::string::npos) == 0;
}

// One way the system writes a file, with what a complete write holds.
struct Writer
{
    std::string what;
    std::string extension;
    std::function<CommandResult(const std::string& path)> write;
    std::function<bool(const std::string& bytes)> complete;
};

TEST(HostOutput, OddOutputPathsAreWrittenWithoutDestroyingAnything)
{
    TempDir src;
    const std::string in = src / "in.wav";
    WriteAudio(in, TestSignal(2, 48000, 0.2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(RunHost({"render", in, src / "expected.wav", "--fxp-out", src / "expected.fxp"}).code, 0);
    const std::string audio = Slurp(src / "expected.wav");
    const std::string program = Slurp(src / "expected.fxp");
    ASSERT_EQ(program.size(), 196u);
    SaveProgramThroughTheSelector selector;
    const Writer writers[] = {
        {"render OUT", ".wav",
         [&](const std::string& path) {
             return RunHost({"render", in, path});
         },
         [&](const std::string& bytes) { return bytes == audio; }},
        {"--fxp-out", ".fxp",
         [&](const std::string& path) {
             return RunHost({"render", in, src / "scratch.wav", "--fxp-out", path});
         },
         [&](const std::string& bytes) { return bytes == program; }},
        {"Save Program...", ".fxp", [&](const std::string& path) { return selector.Save(path); },
         [&](const std::string& bytes) { return SameProgram(bytes, program); }},
    };
    for (const Writer& w : writers)
    {
        SCOPED_TRACE(w.what);
        TempDir dir;
        const auto at = [&](const std::string& name) { return dir / (name + w.extension); };

        // A FIFO: its reader gets the whole file; the FIFO stays a FIFO.
        {
            ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
            CommandResult r;
            const std::string received = ReceivedThroughFifo(
                at("fifo"), [&] { return w.write(at("fifo")); }, &r);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(S_ISFIFO(Look(at("fifo")).mode));
            EXPECT_TRUE(w.complete(received)) << received.size() << " bytes received";
        }
        // A device of our own (the null device's numbers), which a wrong rename would replace.
        // Where this user may not make device nodes, the FIFO above stands for devices.
        if (mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        {
            const CommandResult r = w.write(at("null"));
            EXPECT_EQ(r.code, 0) << r.err;
            const Node n = Look(at("null"));
            EXPECT_TRUE(S_ISCHR(n.mode));
            EXPECT_EQ(n.rdev, makedev(1, 3));
        }
        else
        {
            std::printf("cannot make a device node here (%s): the device case rests on the FIFO\n",
                        std::strerror(errno));
        }
        // A symlink to a file: the link stays, its target gets the bytes.
        {
            std::ofstream(at("target")) << "old";
            ASSERT_EQ(symlink(("target" + w.extension).c_str(), at("link").c_str()), 0);
            const CommandResult r = w.write(at("link"));
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(Look(at("link")).link, "target" + w.extension);
            EXPECT_TRUE(w.complete(Slurp(at("target"))));
        }
        // A symlink to a name not yet taken, in another folder: the target is made.
        {
            ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
            ASSERT_EQ(symlink(("sub/new" + w.extension).c_str(), at("dangling").c_str()), 0);
            const CommandResult r = w.write(at("dangling"));
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(Look(at("dangling")).link, "sub/new" + w.extension);
            EXPECT_TRUE(w.complete(Slurp(dir / ("sub/new" + w.extension))));
        }
        // A regular file keeps its permissions, and its owner where this user may give it: the
        // user and the group, also when only one of them differs from this process's.
        {
            const bool root = geteuid() == 0;
            const std::pair<uid_t, gid_t> owners[] = {{1234, 1234}, {1234, getegid()}, {geteuid(), 1234}};
            for (const auto& [uid, gid] : owners)
            {
                const std::string path = at("private-" + std::to_string(uid) + "-" + std::to_string(gid));
                SCOPED_TRACE(path);
                std::ofstream(path) << "old";
                ASSERT_EQ(chmod(path.c_str(), 0600), 0);
                if (root)
                {
                    ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
                }
                const CommandResult r = w.write(path);
                EXPECT_EQ(r.code, 0) << r.err;
                struct stat st
                {
                };
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0600u);
                if (root)
                {
                    EXPECT_EQ(st.st_uid, uid);
                    EXPECT_EQ(st.st_gid, gid);
                }
                EXPECT_TRUE(w.complete(Slurp(path)));
                if (!root)
                    break; // the owner cannot be given: the permissions are checked once
            }
        }
        // The longest legal name: the temporary file's name does not grow with it.
        {
            const std::string longest = std::string(255 - w.extension.size(), 'n');
            const CommandResult r = w.write(at(longest));
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(w.complete(Slurp(at(longest))));
        }
        // A read-only file is refused and left alone, even for a user who could write it anyway.
        {
            std::ofstream(at("locked")) << "keep me";
            ASSERT_EQ(chmod(at("locked").c_str(), 0444), 0);
            const CommandResult r = w.write(at("locked"));
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find("ovelle-host: cannot write " + at("locked") + ": it is read-only\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(Slurp(at("locked")), "keep me");
        }
        // A folder is refused.
        {
            ASSERT_EQ(mkdir(at("folder").c_str(), 0777), 0);
            const CommandResult r = w.write(at("folder"));
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find("ovelle-host: cannot write " + at("folder") + ": it is a folder\n"), std::string::npos)
                << r.err;
        }
        EXPECT_FALSE(Hidden(dir.Files()));
        EXPECT_FALSE(Hidden(Files(dir / "sub")));
    }
}

// Every output is checked before the render, by the checks its writer makes, so a wrong one is
// refused at once however long the render would be: here an hour of tail at 768 kHz, which shows
// its progress on the terminal the command writes to as soon as it starts.
TEST(HostOutput, AWrongOutputIsRefusedBeforeTheRender)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 768000, 0.01, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::ofstream(dir / "locked") << "keep me";
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0444), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0777), 0);
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0644), 0); // never read
    const std::string tooLong = "DIR/" + std::string(256, 'n');
    const std::pair<std::string, std::string> wrongs[] = {
        {"DIR/folder", "it is a folder"},  {"DIR/none/out", "No such file or directory"},
        {"DIR/locked", "it is read-only"}, {"DIR/loop", "Too many levels of symbolic links"},
        {tooLong, "File name too long"},
    };
    std::vector<ErrorCase> cases;
    for (const std::string option : {"OUT", "--state-out", "--fxp-out"})
        for (const auto& [path, reason] : wrongs)
        {
            std::vector<std::string> args = {"render", "DIR/in.wav", option == "OUT" ? path : "DIR/out.wav"};
            if (option != "OUT")
                args.insert(args.end(), {option, path});
            args.insert(args.end(), {"--tail", "3600"});
            cases.push_back({option + " " + reason, args, 1, "cannot write " + path + ": " + reason});
        }
    // A FIFO output waits for its reader only when it is written, so it does not hold up the
    // check of the others.
    cases.push_back({"a FIFO OUT without a reader",
                     {"render", "DIR/in.wav", "DIR/fifo.wav", "--fxp-out", "DIR/folder", "--tail", "3600"},
                     1,
                     "cannot write DIR/folder: it is a folder"});
    ExpectErrors(dir, cases, {"in.wav", "locked", "folder", "loop", "fifo.wav"}, RunHostOnTerminal);
    EXPECT_EQ(Slurp(dir / "locked"), "keep me");
}

// A run that fails leaves every file as it was. An OUT FIFO whose reader leaves early fails the
// render before the state and program file are replaced, and the message says the FIFO got part
// of its bytes; a signal while the outputs wait for
// the FIFO's reader takes every hidden file with it, however many are pending.
TEST(HostOutput, AFailedRunLeavesEveryFileAsItWas)
{
    TempDir dir;
    const std::string in = dir / "in.wav", fifo = dir / "out.wav", state = dir / "old.state", fxp = dir / "old.fxp";
    // More than a pipe holds, so that the writer is still writing when the reader leaves.
    WriteAudio(in, TestSignal(2, 48000, 2.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const auto old = [&]
    {
        std::ofstream(state) << "the old state";
        std::ofstream(fxp) << "the old program";
    };
    const std::vector<std::string> expected = {"in.wav", "old.fxp", "old.state", "out.wav"};
    const auto unchanged = [&]
    {
        auto files = dir.Files();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, expected);
        EXPECT_TRUE(Slurp(state) == "the old state") << "the state file was replaced";
        EXPECT_TRUE(Slurp(fxp) == "the old program") << "the program file was replaced";
    };
    {
        SCOPED_TRACE("the reader leaves");
        old();
        ReaderThatLeaves reader(fifo);
        const CommandResult r = RunHost({"render", in, fifo, "--state-out", state, "--fxp-out", fxp});
        reader.Join();
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("ovelle-host: cannot write " + fifo + ": Broken pipe; written in part: " + fifo +
                             "; kept as they were: " + state + ", " + fxp + "\n"),
                  std::string::npos)
            << r.err;
        unchanged();
    }
    for (const bool unnamed : {true, false})
    {
        SCOPED_TRACE(unnamed ? "a signal, unnamed temporaries" : "a signal, named temporaries");
        old();
        ovelle::RenderOptions o;
        o.input = in;
        o.output = fifo;
        o.stateOut = state;
        o.fxpOut = fxp;
        o.module = OVELLE_MODULE_FILE;
        const pid_t child = StartRender(o, unnamed, SIGTERM);
        ASSERT_GE(child, 0);
        // Signalled while the FIFO's reader takes its first bytes, and no more: the state and the
        // program file are pending, under a name only where the file system has no unnamed files.
        const int reader = AwaitFirstBytes(fifo);
        EXPECT_GE(reader, 0);
        const auto files = dir.Files();
        EXPECT_EQ(
            std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.rfind(".ovelle", 0) == 0; }),
            unnamed ? 0 : 2);
        kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (reader >= 0)
            close(reader);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        unchanged();
    }
}

// Whatever ends the process (SIGKILL included) while an output waits for its FIFO's reader or
// feeds it leaves no copy of another output in any folder: those have no name until then.
struct PendingCase
{
    int signal;
    bool feeding; // OUT's reader takes its first bytes and no more; else a FIFO without reader
};

TEST(HostOutput, NoCopyHasANameWhileAReaderIsWaitedForOrFed)
{
    TempDir dir;
    const std::string in = dir / "in.wav";
    // More than a pipe holds.
    WriteAudio(in, TestSignal(2, 48000, 2.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    for (const char* folder : {"a", "b", "c"})
        ASSERT_EQ(mkdir((dir / folder).c_str(), 0777), 0);
    for (const char* fifo : {"c/out.wav", "c/state", "c/program"})
        ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0644), 0);
    const PendingCase cases[] = {{SIGKILL, true},  {SIGKILL, false}, {SIGTERM, true},
                                 {SIGUSR1, false}, {SIGALRM, true},  {SIGALRM, false}};
    for (const PendingCase& c : cases)
    {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.feeding ? ", feeding a reader" : ", waiting for one"));
        std::ofstream(dir / "a/out.wav") << "old audio";
        std::ofstream(dir / "a/old.state") << "old state";
        std::ofstream(dir / "b/old.fxp") << "old program";
        ovelle::RenderOptions o;
        o.input = in;
        o.module = OVELLE_MODULE_FILE;
        // Feeding: OUT to a FIFO, the state and the program file to two folders. Waiting: OUT
        // to a folder, the state to a FIFO read to its end, then the program file's FIFO,
        // which nobody reads.
        o.output = c.feeding ? dir / "c/out.wav" : dir / "a/out.wav";
        o.stateOut = c.feeding ? dir / "a/old.state" : dir / "c/state";
        o.fxpOut = c.feeding ? dir / "b/old.fxp" : dir / "c/program";
        const pid_t child = StartRender(o, true, c.signal);
        ASSERT_GE(child, 0);
        int reader = -1;
        if (c.feeding)
        {
            reader = AwaitFirstBytes(dir / "c/out.wav");
            EXPECT_GE(reader, 0);
        }
        else
        {
            EXPECT_GT(ReadFifoToEnd(dir / "c/state").size(), 100u);
        }
        const auto hidden = [&]
        {
            for (const char* folder : {"a", "b", "c"})
                if (Hidden(Files(dir / folder)))
                    return std::string(folder);
            return std::string();
        };
        EXPECT_EQ(hidden(), "") << "a copy waits under a name";
        kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (reader >= 0)
            close(reader);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(hidden(), "") << "a copy was left behind";
        EXPECT_EQ(Slurp(dir / "a/out.wav"), "old audio");
        EXPECT_EQ(Slurp(dir / "a/old.state"), "old state");
        EXPECT_EQ(Slurp(dir / "b/old.fxp"), "old program");
    }
}

// Two FIFO outputs: a consumer that reads each to its end gets both, whatever its order.
TEST(HostOutput, FifoOutputsAreFedAsTheirReadersCome)
{
    TempDir dir;
    const std::string in = dir / "in.wav", audio = dir / "audio.fifo", state = dir / "state.fifo";
    // More than a pipe holds: the audio cannot all wait in its FIFO.
    WriteAudio(in, TestSignal(2, 48000, 2.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const CommandResult reference = RunHost({"render", in, dir / "out.wav", "--state-out", dir / "out.state"});
    ASSERT_EQ(reference.code, 0) << reference.err;
    const std::string expectedAudio = Slurp(dir / "out.wav"), expectedState = Slurp(dir / "out.state");
    ASSERT_GT(expectedAudio.size(), 300000u);
    ASSERT_EQ(mkfifo(audio.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(state.c_str(), 0644), 0);
    struct Order
    {
        const char* what;
        std::function<void(std::string* audio, std::string* state)> read;
    };
    const auto readAll = [](int fd)
    {
        std::string got;
        char buf[65536];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            got.append(buf, size_t(n));
        return got;
    };
    const Order orders[] = {
        {"OUT, then the state",
         [&](std::string* a, std::string* s)
         {
             *a = Slurp(audio);
             *s = Slurp(state);
         }},
        {"OUT opened, the state read, then OUT",
         [&](std::string* a, std::string* s)
         {
             const int fd = open(audio.c_str(), O_RDONLY | O_CLOEXEC);
             *s = Slurp(state);
             *a = readAll(fd);
             close(fd);
         }},
        {"the state, then OUT opened and read",
         [&](std::string* a, std::string* s)
         {
             *s = Slurp(state);
             *a = Slurp(audio);
         }},
    };
    for (const Order& order : orders)
    {
        SCOPED_TRACE(order.what);
        std::string gotAudio, gotState;
        std::atomic<bool> done{false};
        std::thread consumer(
            [&]
            {
                order.read(&gotAudio, &gotState);
                done = true;
            });
        // A hang ends in 30 s rather than the runner's two minutes.
        const CommandResult r = RunHost({"render", in, audio, "--state-out", state}, "timeout -k 5 30");
        // A consumer left waiting by a failed run is let go: every open it waits in meets a
        // writer that leaves at once.
        while (!done)
        {
            for (const std::string& fifo : {audio, state})
                if (const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                    close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        consumer.join();
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(gotAudio == expectedAudio) << gotAudio.size() << " bytes of audio received";
        EXPECT_TRUE(gotState == expectedState) << gotState.size() << " bytes of state received";
    }
}

// A folder where the file system keeps the append-only and immutable flags: the test folder, or
// else one in /var/tmp (the temporary folder's file system may keep none); no path where
// neither does. The flags set through it are taken off again, so that the folders can go.
struct FlagsFolder
{
    std::string path;
    std::string made;
    std::vector<std::string> flagged;
    explicit FlagsFolder(const TempDir& dir)
    {
        const auto keeps = [](const std::string& folder)
        {
            const std::string probe = folder + "/probe";
            std::ofstream(probe) << "";
            const bool kept = SetFlags(probe, FS_APPEND_FL);
            SetFlags(probe, 0);
            unlink(probe.c_str());
            return kept;
        };
        char name[] = "/var/tmp/ovelle-test-XXXXXX";
        if (keeps(dir.path))
            path = dir.path;
        else if (mkdtemp(name) && (made = name, keeps(made)))
            path = made;
    }
    ~FlagsFolder()
    {
        for (const std::string& p : flagged)
            SetFlags(p, 0);
        if (!made.empty())
            std::filesystem::remove_all(made);
    }
    bool Set(const std::string& p, int flags)
    {
        flagged.push_back(p);
        return SetFlags(p, flags);
    }
};

// Whether this process may make a user namespace (a kernel without them, or one that forbids
// them, says no).
bool UserNamespaces()
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the command as the root of a user namespace of its own, as a rootless container runs it:
// the namespace maps the ids that `uidMap` and `gidMap` list ("INSIDE OUTSIDE COUNT" lines), and
// no other.
CommandResult RunInUserNamespace(const std::vector<std::string>& args, const std::string& uidMap,
                                 const std::string& gidMap)
{
    int ready[2], go[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << std::strerror(errno);
        return {};
    }
    DirectRun how;
    how.inChild = [&]
    {
        char byte = unshare(CLONE_NEWUSER) == 0 ? 1 : 0;
        if (write(ready[1], &byte, 1) != 1 || !byte || read(go[0], &byte, 1) != 1)
            _exit(125);
    };
    how.inTest = [&](pid_t child)
    {
        close(ready[1]);
        close(go[0]);
        // Each map in one write, as the kernel takes it.
        const auto map = [&](const char* file, const std::string& lines)
        {
            const int fd = open(("/proc/" + std::to_string(child) + "/" + file).c_str(), O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && write(fd, lines.data(), lines.size()) == ssize_t(lines.size());
            if (fd >= 0)
                close(fd);
            EXPECT_TRUE(written) << file << ": " << std::strerror(errno);
            return written;
        };
        char byte = 0;
        if (read(ready[0], &byte, 1) == 1 && byte && map("uid_map", uidMap) && map("gid_map", gidMap))
        {
            EXPECT_EQ(write(go[1], &byte, 1), 1);
        }
        close(ready[0]);
        close(go[1]);
    };
    return RunHostDirectly(args, how);
}

// What the rename would refuse is refused when the output is opened, with the reason, before the
// render: OUT is not replaced, and nothing is linked into the folder.
TEST(HostOutput, WhatARenameWouldRefuseIsRefusedBeforeTheRender)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0); // for another user's run
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::vector<std::string> files = {"in.wav"};
    const auto render = [](const std::string& option, const std::string& path)
    {
        std::vector<std::string> args = {"render", "DIR/in.wav", option == "OUT" ? path : "DIR/out.wav"};
        if (option != "OUT")
            args.insert(args.end(), {option, path});
        return args;
    };

    FlagsFolder flags(dir);
    const std::string& flagged = flags.path;
    if (flagged.empty())
    {
        std::printf("no file system here keeps append-only and immutable flags: those rows are not tried\n");
    }
    else
    {
        const std::string at = flagged == dir.path ? "DIR" : flagged;
        for (const char* name : {"append.state", "immutable.wav", "appendonly", "frozen"})
            files.push_back(name);
        std::ofstream(flagged + "/append.state") << "kept";
        std::ofstream(flagged + "/immutable.wav") << "kept";
        ASSERT_EQ(mkdir((flagged + "/appendonly").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((flagged + "/frozen").c_str(), 0777), 0);
        std::ofstream(flagged + "/frozen/old.fxp") << "kept";
        ASSERT_TRUE(flags.Set(flagged + "/append.state", FS_APPEND_FL));
        ASSERT_TRUE(flags.Set(flagged + "/immutable.wav", FS_IMMUTABLE_FL));
        ASSERT_TRUE(flags.Set(flagged + "/appendonly", FS_APPEND_FL));
        ASSERT_TRUE(flags.Set(flagged + "/frozen", FS_IMMUTABLE_FL));
        const ErrorCase cases[] = {
            {"an append-only file", render("--state-out", at + "/append.state"), 1,
             "cannot write " + at + "/append.state: it is append-only"},
            {"an immutable file", render("OUT", at + "/immutable.wav"), 1,
             "cannot write " + at + "/immutable.wav: it is immutable"},
            {"a new name in an append-only folder", render("--state-out", at + "/appendonly/new.state"), 1,
             "cannot write " + at + "/appendonly/new.state: its folder is append-only"},
            {"a file in an immutable folder", render("--fxp-out", at + "/frozen/old.fxp"), 1,
             "cannot write " + at + "/frozen/old.fxp: its folder is immutable"},
        };
        ExpectErrors(dir, cases, flagged == dir.path ? files : std::vector<std::string>{"in.wav"});
        EXPECT_EQ(Files(flagged + "/appendonly"), std::vector<std::string>{});
        EXPECT_EQ(Files(flagged + "/frozen"), std::vector<std::string>{"old.fxp"});
        EXPECT_EQ(Slurp(flagged + "/append.state"), "kept");
        EXPECT_EQ(Slurp(flagged + "/immutable.wav"), "kept");
        if (flagged != dir.path)
            files.resize(1);
    }

    // Another user's file in a sticky folder (as the system's temporary folder is): the kernel
    // lets the file's owner replace it, the folder's owner, or a user with the privilege over the
    // file, which in a user namespace (a rootless container) covers only a file whose owner and
    // group the namespace maps. The rows run as another user, as root, and as the root of a user
    // namespace that maps the ids given (INSIDE OUTSIDE COUNT), root being this user.
    ASSERT_EQ(mkdir((dir / "sticky").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
    files.insert(files.end(), {"sticky", "out.wav"});
    enum class As
    {
        Nobody,
        Root,
        Namespace
    };
    struct StickyCase
    {
        const char* what;
        As as;
        const char* uidMap;
        const char* gidMap;
        uid_t folderOwner;
        uid_t fileOwner;
        gid_t fileGroup;
        bool refused;
    };
    const char* onlyRoot = "0 0 1";
    const char* rootAnd4321 = "0 0 1\n4321 4321 1";
    const char* rootAndOverflow = "0 0 1\n65534 65534 1";
    const StickyCase stickyCases[] = {
        {"another user, root's file", As::Nobody, "", "", 0, 0, 0, true},
        {"root, neither the folder nor the file its own", As::Root, "", "", 1234, 4321, 4321, false},
        {"a namespace that does not map the owner", As::Namespace, onlyRoot, onlyRoot, 1234, 4321, 4321, true},
        {"a namespace that maps the owner, not the group", As::Namespace, rootAnd4321, onlyRoot, 1234, 4321, 4321,
         true},
        {"a namespace that maps the owner and the group", As::Namespace, rootAnd4321, rootAnd4321, 1234, 4321, 4321,
         false},
        {"a namespace, its own file", As::Namespace, onlyRoot, onlyRoot, 1234, 0, 0, false},
        {"a namespace, a file in its own folder", As::Namespace, onlyRoot, onlyRoot, 0, 4321, 4321, false},
        // An owner it maps that shows as the id an unmapped one shows as.
        {"a namespace that maps the overflow id", As::Namespace, rootAndOverflow, rootAndOverflow, 1234, 65534, 65534,
         false},
    };
    const bool root = geteuid() == 0;
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    const bool nobody = root && std::system((asNobody + " true >/dev/null 2>&1").c_str()) == 0;
    const bool namespaces = root && UserNamespaces();
    if (!root)
        std::printf("not root: no file can be given to another user, the sticky folder is not tried\n");
    else if (!nobody)
        std::printf("no setpriv: the sticky folder is not tried as another user\n");
    if (root && !namespaces)
        std::printf("no user namespaces here: the sticky folder is not tried in one\n");
    for (const StickyCase& c : stickyCases)
    {
        if (!root || (c.as == As::Nobody && !nobody) || (c.as == As::Namespace && !namespaces))
            continue;
        SCOPED_TRACE(c.what);
        const std::string theirs = dir / "sticky/theirs.state";
        std::ofstream(theirs) << "kept";
        ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
        ASSERT_EQ(chown(theirs.c_str(), c.fileOwner, c.fileGroup), 0);
        ASSERT_EQ(chown((dir / "sticky").c_str(), c.folderOwner, c.folderOwner), 0);
        std::ofstream(dir / "out.wav") << "old";
        ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0666), 0);
        const auto run = [&](const std::vector<std::string>& args)
        {
            return c.as == As::Nobody ? RunHost(args, asNobody)
                   : c.as == As::Root ? RunHost(args)
                                      : RunInUserNamespace(args, c.uidMap, c.gidMap);
        };
        if (c.refused)
        {
            const ErrorCase cases[] = {
                {c.what, render("--state-out", "DIR/sticky/theirs.state"), 1,
                 "cannot write DIR/sticky/theirs.state: it is another user's file in a sticky folder"},
            };
            ExpectErrors(dir, cases, files, run);
            EXPECT_EQ(Files(dir / "sticky"), std::vector<std::string>{"theirs.state"});
            EXPECT_EQ(Slurp(theirs), "kept");
            EXPECT_EQ(Slurp(dir / "out.wav"), "old") << "OUT was replaced: the refusal came after the render";
        }
        else
        {
            const CommandResult r = run({"render", dir / "in.wav", dir / "out.wav", "--state-out", theirs});
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_NE(Slurp(theirs), "kept");
            EXPECT_NE(Slurp(dir / "out.wav"), "old");
        }
    }
    std::filesystem::remove(dir / "out.wav");
    files.pop_back();

    // A file mounted over another (a container's single-file volume). The mount lives in a
    // mount namespace of the run's own; only root, allowed to mount, can make it.
    std::ofstream(dir / "bound.state") << "kept";
    std::ofstream(dir / "source.state") << "source";
    files.insert(files.end(), {"bound.state", "source.state"});
    const std::string bind = "unshare --mount sh -c 'mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"' sh " +
                             Quote(dir / "source.state") + " " + Quote(dir / "bound.state");
    if (std::system((bind + " true >/dev/null 2>&1").c_str()) != 0)
    {
        std::printf("no private bind mount here (not root, or not allowed to mount): the mount point is not tried\n");
    }
    else
    {
        const ErrorCase cases[] = {
            {"a mount point", render("--state-out", "DIR/bound.state"), 1,
             "cannot write DIR/bound.state: it is a mount point"},
        };
        ExpectErrors(dir, cases, files, [&](const std::vector<std::string>& args) { return RunHost(args, bind); });
        EXPECT_EQ(Slurp(dir / "bound.state"), "kept");
        EXPECT_EQ(Slurp(dir / "source.state"), "source");
    }
}

// A rename that still fails once another output is in place says which outputs were written
// and which kept; the first one failing leaves every file as it was. The failure is made the
// way it comes: the file turned immutable while the work ran.
TEST(HostOutput, ARenameFailingHalfwaySaysWhatWasWritten)
{
    TempDir dir;
    FlagsFolder flags(dir);
    const std::string& base = flags.path;
    if (base.empty())
    {
        std::printf("no file system here keeps the immutable flag: a failing rename cannot be made\n");
        return;
    }
    for (const bool lockedFirst : {false, true})
    {
        SCOPED_TRACE(lockedFirst ? "the first rename fails" : "the second rename fails");
        const std::string a = base + "/a.state", b = base + "/b.state";
        std::ofstream(a) << "old a";
        std::ofstream(b) << "old b";
        ovelle::OutputFile first, second;
        std::string error;
        ASSERT_TRUE(first.Open(a, &error)) << error;
        ASSERT_TRUE(second.Open(b, &error)) << error;
        ASSERT_TRUE(first.Write("new a", 5, &error)) << error;
        ASSERT_TRUE(second.Write("new b", 5, &error)) << error;
        ASSERT_TRUE(flags.Set(b, FS_IMMUTABLE_FL));
        ovelle::OutputFile* const both[] = {lockedFirst ? &second : &first, lockedFirst ? &first : &second};
        EXPECT_FALSE(ovelle::CommitOutputs(both, &error));
        const std::string refused = "cannot write " + b + ": " + std::strerror(EPERM);
        EXPECT_EQ(error, lockedFirst ? refused : refused + "; written: " + a + "; kept as they were: " + b);
        EXPECT_EQ(Slurp(a), lockedFirst ? "old a" : "new a");
        EXPECT_EQ(Slurp(b), "old b");
        EXPECT_FALSE(Hidden(Files(base)));
        SetFlags(b, 0);
    }
}

// What a descriptor that an output path names refers to, as the test gives it to the command.
enum class Behind
{
    File,         // a file written up to some point
    AppendedFile, // a file opened to append, at its start
    Pipe,
    Socket,   // as many programs run their children
    ReadOnly, // a file opened to read
    Closed,
};

// A path that names one of the command's descriptors, however it is spelt, is written through
// that descriptor: a file behind it gets the bytes where the descriptor stands (after what was
// there, or at its end when it appends), is never replaced, and what is written through the
// descriptor after the command follows them; a pipe or socket gets them as a file would. One
// not open for writing is refused before the render.
TEST(HostOutput, APathNamingADescriptorIsWrittenThroughIt)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 44100, 1.0, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    // A render that shows its progress on the terminal at once, which stops the run there.
    WriteAudio(dir / "long.wav", TestSignal(2, 768000, 0.01, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(RunHost({"render", dir / "in.wav", dir / "file.wav"}).code, 0);
    const std::string audio = Slurp(dir / "file.wav");
    ASSERT_GT(audio.size(), 200000u); // more than a pipe holds

    const std::pair<const char*, int> spellings[] = {
        {"/dev/stdout", 1},      {"/dev/fd/1", 1},       {"/proc/self/fd/1", 1},
        {"/dev/fd/7", 7},        {"/proc/self/fd/7", 7}, {"/proc/thread-self/fd/7", 7},
        {"/proc/{pid}/fd/7", 7}, {"/dev//stdout", 1},    {"//proc//self///fd//7", 7},
    };
    const Behind kinds[] = {Behind::File,   Behind::AppendedFile, Behind::Pipe,
                            Behind::Socket, Behind::ReadOnly,     Behind::Closed};
    const std::string target = dir / "target";
    for (const auto& [path, fd] : spellings)
        for (const Behind kind : kinds)
        {
            SCOPED_TRACE(std::string(path) + " on " +
                         (kind == Behind::File           ? "a file"
                          : kind == Behind::AppendedFile ? "a file opened to append"
                          : kind == Behind::Pipe         ? "a pipe"
                          : kind == Behind::Socket       ? "a socket"
                          : kind == Behind::ReadOnly     ? "a file opened to read"
                                                         : "nothing"));
            const bool refused = kind == Behind::ReadOnly || kind == Behind::Closed;
            std::vector<std::string> args = {"render", dir / "in.wav", path};
            if (refused)
                args = {"render", dir / "long.wav", path, "--tail", "3600"};
            DirectRun how;
            int mine = -1; // the test's own copy of the file's descriptor
            std::string received;
            std::thread reader;
            if (kind == Behind::File || kind == Behind::AppendedFile || kind == Behind::ReadOnly)
            {
                std::ofstream(target) << (kind == Behind::File ? "HEAD\n" : "LOG\n");
                const int flags = kind == Behind::File           ? O_WRONLY
                                  : kind == Behind::AppendedFile ? O_WRONLY | O_APPEND
                                                                 : O_RDONLY;
                mine = open(target.c_str(), flags | O_CLOEXEC);
                ASSERT_GE(mine, 0);
                if (kind == Behind::File)
                    lseek(mine, 0, SEEK_END);
                how.give = {{fd, fcntl(mine, F_DUPFD_CLOEXEC, 10)}};
            }
            else if (kind == Behind::Pipe || kind == Behind::Socket)
            {
                int ends[2];
                ASSERT_EQ(kind == Behind::Pipe ? pipe2(ends, O_CLOEXEC)
                                               : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends),
                          0);
                how.give = {{fd, ends[1]}};
                reader = std::thread(
                    [&received, from = ends[0]]
                    {
                        char buf[65536];
                        for (ssize_t n; (n = read(from, buf, sizeof buf)) > 0;)
                            received.append(buf, size_t(n));
                        close(from);
                    });
            }
            else
            {
                how.closed = {fd};
            }
            const ino_t before = Look(target).ino;
            const CommandResult r = RunHostDirectly(args, how);
            if (reader.joinable())
                reader.join();
            if (refused)
            {
                EXPECT_EQ(r.code, 1) << "-1: the render started";
                // A closed standard output is one that cannot be written.
                const std::string reason =
                    kind == Behind::ReadOnly || fd == 1 ? " is not open for writing" : " is not open";
                EXPECT_NE(r.err.find(": descriptor " + std::to_string(fd) + reason + "\n"), std::string::npos) << r.err;
                if (kind == Behind::ReadOnly)
                {
                    EXPECT_EQ(Slurp(target), "LOG\n");
                }
            }
            else
            {
                EXPECT_EQ(r.code, 0) << r.err;
            }
            if (kind == Behind::Pipe || kind == Behind::Socket)
            {
                EXPECT_TRUE(received == audio) << received.size() << " bytes received";
            }
            if (kind == Behind::File || kind == Behind::AppendedFile)
            {
                // As a shell's next command would write to it.
                ASSERT_EQ(write(mine, "END\n", 4), 4);
                const std::string head = kind == Behind::File ? "HEAD\n" : "LOG\n";
                const std::string now = Slurp(target);
                EXPECT_TRUE(now == head + audio + "END\n") << now.size() << " bytes, starting " << now.substr(0, 8)
                                                           << ", ending " << now.substr(now.size() - 4);
                EXPECT_EQ(Look(target).ino, before) << "the file was replaced";
                // The shell's next command finds the open file as it left it.
                EXPECT_EQ(fcntl(mine, F_GETFL) & O_NONBLOCK, 0);
            }
            if (mine >= 0)
                close(mine);
        }

    // A pipe whose reader takes a few KiB and leaves: the failure says the pipe got part of it.
    {
        SCOPED_TRACE("a pipe whose reader leaves");
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        std::thread reader(
            [from = ends[0]]
            {
                char buf[4096];
                EXPECT_GT(read(from, buf, sizeof buf), 0);
                close(from);
            });
        DirectRun how;
        how.give = {{1, ends[1]}};
        const CommandResult r = RunHostDirectly({"render", dir / "in.wav", "/dev/stdout"}, how);
        reader.join();
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("ovelle-host: cannot write /dev/stdout: Broken pipe; written in part: /dev/stdout\n"),
                  std::string::npos)
            << r.err;
    }
    // The file behind a descriptor is one file with its name: two outputs there are a usage error.
    {
        SCOPED_TRACE("standard output on the --state-out file");
        std::ofstream(target) << "kept";
        DirectRun how;
        how.give = {{1, open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)}};
        const CommandResult r = RunHostDirectly({"render", dir / "in.wav", "/dev/stdout", "--state-out", target}, how);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("OUT and --state-out name the same file (" + target + ")"), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(target), "kept");
    }
    // A descriptor the command was not given is not one it opens for itself either (an output's
    // temporary file, whatever number that takes).
    for (int fd = 3; fd < 12; ++fd)
    {
        SCOPED_TRACE("descriptor " + std::to_string(fd) + ", not given");
        DirectRun how;
        how.closed = {fd};
        const std::string path = "/dev/fd/" + std::to_string(fd);
        const CommandResult r =
            RunHostDirectly({"render", dir / "in.wav", dir / "out.wav", "--state-out", path, "--fxp-out", target}, how);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot write " + path + ": descriptor " + std::to_string(fd) + " is not open\n"),
                  std::string::npos)
            << r.err;
    }
}

// A command started with standard input, output or error closed (by a daemon, cron, another
// program) writes every output as a normal run does: none of them takes a standard descriptor's
// place and receives what goes there. A closed standard output still fails what is printed.
TEST(HostOutput, ClosedStandardDescriptorsNeverBecomeAnOutput)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.5, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    struct Case
    {
        const char* what;
        std::vector<int> closed;
        std::function<std::vector<std::string>(const std::string& folder)> args;
        std::vector<std::string> outputs;
        int code;
    };
    const auto render = [&](const std::string& folder)
    {
        return std::vector<std::string>{"render",           dir / "in.wav",        folder + "/out.wav",
                                        "--state-out",      folder + "/out.state", "--fxp-out",
                                        folder + "/out.fxp"};
    };
    const auto picture = [](const std::string& folder) {
        return std::vector<std::string>{"editor", "--png", folder + "/out.png", "--preset", "5"};
    };
    const auto demo = [](const std::string& folder) { return std::vector<std::string>{"demo", folder}; };
    const std::vector<std::string> rendered = {"out.wav", "out.state", "out.fxp"};
    const std::vector<std::string> demoFiles = {"input.wav", "output.wav"};
    const Case cases[] = {
        {"render, input and error closed", {0, 2}, render, rendered, 0},
        {"render, all three closed", {0, 1, 2}, render, rendered, 0},
        {"editor --png, all three closed", {0, 1, 2}, picture, {"out.png"}, 0},
        {"demo, input and error closed", {0, 2}, demo, demoFiles, 0},
        // What the demo prints cannot be written: said (to nowhere) and exit 1, files intact.
        {"demo, all three closed", {0, 1, 2}, demo, demoFiles, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir normal, closed;
        const CommandResult reference = RunHostDirectly(c.args(normal.path));
        ASSERT_EQ(reference.code, 0) << reference.err;
        DirectRun how;
        how.closed = c.closed;
        const CommandResult r = RunHostDirectly(c.args(closed.path), how);
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const std::string& o : c.outputs)
        {
            const std::string expected = Slurp(normal / o), got = Slurp(closed / o);
            EXPECT_GT(expected.size(), 100u) << o;
            EXPECT_TRUE(got == expected) << o << ": " << got.size() << " bytes, " << expected.size() << " expected";
        }
        auto files = closed.Files();
        std::sort(files.begin(), files.end());
        auto expectedFiles = c.outputs;
        std::sort(expectedFiles.begin(), expectedFiles.end());
        EXPECT_EQ(files, expectedFiles);
    }

    // What is printed to a closed standard output fails, and is said; an output through it is
    // refused before the render.
    std::vector<ErrorCase> printing = PrintingCommands("cannot write standard output: Bad file descriptor");
    printing.push_back({"render to it",
                        {"render", "DIR/long.wav", "/dev/stdout", "--tail", "3600"},
                        1,
                        "cannot write /dev/stdout: descriptor 1 is not open for writing"});
    WriteAudio(dir / "long.wav", TestSignal(2, 768000, 0.01, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    DirectRun stdoutClosed;
    stdoutClosed.closed = {1};
    ExpectErrors(dir, printing, {"in.wav", "long.wav"},
                 [&](const std::vector<std::string>& args) { return RunHostDirectly(args, stdoutClosed); });
}

#ifdef OVELLE_FAIL_ONE_MALLOC
// Compiled out in the sanitizer builds, whose allocator cannot share the process with the one
// that fails.

// Outputs as a failed allocation leaves them: each old or new, never a part of either, and all
// old or all new; "nothing was written" only when nothing was; when the message lists what was
// written and what was kept, so it is. A crash fails the run unless it lies in a third-party
// library's own out-of-memory path. One allocation fails in each run: every one of the last 500
// (the instance's preparation, the work's end and the commit), and every 10th before them (the
// module loaded and registered, the files opened).
TEST(HostOutput, AnAllocationFailingAnywhereNeverSaysNothingWasWrittenWhenSomethingWas)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.05, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::string outputs[] = {"out.wav", "out.state", "out.fxp"};
    const auto args = [&](const std::string& folder)
    {
        return std::vector<std::string>{OVELLE_HOST_COMMAND, "render",           dir / "in.wav",
                                        folder + "/out.wav", "--state-out",      folder + "/out.state",
                                        "--fxp-out",         folder + "/out.fxp"};
    };
    // One run without a failure: what each output holds when written, and how many allocations
    // the command makes over an output that exists.
    std::map<std::string, std::string> written;
    {
        ASSERT_EQ(mkdir((dir / "reference").c_str(), 0777), 0);
        for (const std::string& o : outputs)
            std::ofstream(dir / "reference/" + o) << "old";
        const std::string count = dir / "count";
        const std::string command = "env -u DISPLAY LD_PRELOAD=" + Quote(OVELLE_FAIL_ONE_MALLOC) +
                                    " OVELLE_COUNT_MALLOC=" + Quote(count) + " " +
                                    [&]
        {
            std::string line;
            for (const std::string& a : args(dir / "reference"))
                line += Quote(a) + " ";
            return line;
        }() + ">/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (const std::string& o : outputs)
            written[o] = Slurp(dir / "reference/" + o);
        written["total"] = Slurp(count);
    }
    const long total = std::atol(written["total"].c_str());
    ASSERT_GT(total, 200);
    std::vector<long> failAt;
    for (long n = 1; n <= total; ++n)
        if (n > total - 500 || n % 10 == 0)
            failAt.push_back(n);

    // Runs in parallel, each in a folder of its own.
    constexpr size_t kWorkers = 4;
    struct Run
    {
        long failAt = 0;
        pid_t pid = -1;
        std::string folder;
    };
    std::vector<Run> running;
    std::vector<std::string> crashes;
    const auto start = [&](long n, const std::string& folder)
    {
        std::filesystem::remove_all(folder);
        mkdir(folder.c_str(), 0777);
        for (const std::string& o : outputs)
            std::ofstream(folder + "/" + o) << "old";
        std::vector<std::string> words = args(folder);
        std::vector<char*> argv = Argv(words);
        const std::string preload = std::string("LD_PRELOAD=") + OVELLE_FAIL_ONE_MALLOC;
        const std::string fail = "OVELLE_FAIL_MALLOC=" + std::to_string(n);
        const std::string note = "OVELLE_CRASH_NOTE=" + folder + ".crash";
        const std::string err = folder + ".err";
        unlink((folder + ".crash").c_str());
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0)
        {
            unsetenv("DISPLAY");
            putenv(const_cast<char*>(preload.c_str()));
            putenv(const_cast<char*>(fail.c_str()));
            putenv(const_cast<char*>(note.c_str()));
            const int null = open("/dev/null", O_RDWR);
            const int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(null, 1);
            dup2(log, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return Run{n, pid, folder};
    };
    const auto check = [&](const Run& run, int status)
    {
        SCOPED_TRACE("allocation " + std::to_string(run.failAt) + " of " + std::to_string(total) + " fails");
        const std::string err = Slurp(run.folder + ".err");
        std::map<std::string, bool> isNew;
        size_t newCount = 0;
        for (const std::string& o : outputs)
        {
            const std::string now = Slurp(run.folder + "/" + o);
            EXPECT_TRUE(now == "old" || now == written[o]) << o << " is neither old nor whole: " << err;
            isNew[o] = now != "old";
            newCount += isNew[o] ? 1 : 0;
        }
        // Nothing allocates from the first rename to the last: the files are replaced together
        // or not at all.
        EXPECT_TRUE(newCount == 0 || newCount == std::size(outputs))
            << newCount << " of " << std::size(outputs) << " outputs replaced: " << err;
        EXPECT_FALSE(Hidden(Files(run.folder))) << err;
        if (WIFSIGNALED(status))
        {
            const crashnote::Note note = crashnote::ReadNote(Slurp(run.folder + ".crash"));
            const crashnote::Frame* culprit = crashnote::Culprit(note);
            if (const crashnote::ThirdPartyCrash* known = crashnote::KnownCrash(note, err))
            {
                crashes.push_back(std::to_string(run.failAt) + " (" + known->name + ", in " +
                                  crashnote::Describe(*culprit) + ")");
                return;
            }
            ADD_FAILURE() << strsignal(WTERMSIG(status)) << " in " << crashnote::Where(note) << "\n"
                          << crashnote::Frames(note) << err;
            return;
        }
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0)
        {
            for (const std::string& o : outputs)
                EXPECT_TRUE(isNew[o]) << o << " kept after a run that succeeded";
            return;
        }
        const bool anyNew = isNew["out.wav"] || isNew["out.state"] || isNew["out.fxp"];
        if (err.find("nothing was written") != std::string::npos)
        {
            EXPECT_FALSE(anyNew) << err;
        }
        // "written: A, B; ... kept as they were: C": each path as the message says.
        for (const auto& [label, expectNew] : {std::pair<std::string, bool>{"; written: ", true},
                                               std::pair<std::string, bool>{"; kept as they were: ", false}})
        {
            const size_t at = err.find(label);
            if (at == std::string::npos)
                continue;
            const std::string list =
                err.substr(at + label.size(), err.find_first_of(";\n", at + 1) - at - label.size());
            for (const std::string& o : outputs)
                if (list.find(run.folder + "/" + o) != std::string::npos)
                {
                    EXPECT_EQ(isNew[o], expectNew) << o << ": " << err;
                }
        }
        if (anyNew)
        {
            EXPECT_NE(err.find("written"), std::string::npos)
                << "outputs written, and the message does not say so: " << err;
        }
    };
    size_t next = 0;
    std::vector<std::string> idle;
    for (size_t w = 0; w < kWorkers; ++w)
        idle.push_back(dir / ("run" + std::to_string(w)));
    while (next < failAt.size() || !running.empty())
    {
        while (next < failAt.size() && !idle.empty())
        {
            running.push_back(start(failAt[next++], idle.back()));
            idle.pop_back();
            ASSERT_GT(running.back().pid, 0);
        }
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        ASSERT_GT(ended, 0);
        const auto run = std::find_if(running.begin(), running.end(), [&](const Run& r) { return r.pid == ended; });
        ASSERT_NE(run, running.end());
        check(*run, status);
        idle.push_back(run->folder);
        running.erase(run);
    }
    if (!crashes.empty())
    {
        std::printf("runs that crashed in a library's own out-of-memory path:");
        for (const std::string& c : crashes)
            std::printf(" %s", c.c_str());
        std::printf("\n");
    }
}
#endif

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
            // Whatever the runner did with the signal (a CI job may ignore SIGHUP), it must end
            // the child: an ignored one would leave it rendering its hour of tail.
            signal(c.signal, SIG_DFL);
            sigset_t unblock;
            sigemptyset(&unblock);
            sigaddset(&unblock, c.signal);
            sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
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
        // A child the signal did not end is stopped before it writes more.
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 200 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ended == 0)
        {
            ADD_FAILURE() << "the signal did not end the render";
            kill(child, SIGKILL);
            ended = waitpid(child, &status, 0);
        }
        ASSERT_EQ(ended, child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        auto files = dir.Files();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"in.wav", "out.wav"}));
        // The size first: a file that grew is not printed whole.
        ASSERT_EQ(std::filesystem::file_size(dir / "out.wav"), 3u);
        EXPECT_EQ(Slurp(dir / "out.wav"), "old");
    }
}

// A program that handles the signal itself (a host that saves its work first, with the
// plug-in's program file being written): the temporary file still goes, and the signal reaches
// the program's handler instead of ending it.
TEST(HostOutput, ASignalTheProgramHandlesStillReachesItsHandler)
{
    TempDir dir;
    std::ofstream(dir / "out.fxp") << "old";
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        static volatile sig_atomic_t handled = 0;
        struct sigaction own
        {
        };
        own.sa_handler = [](int) { handled = 1; };
        sigemptyset(&own.sa_mask);
        sigaction(SIGTERM, &own, nullptr);
        ovelle::OutputFile::UseUnnamedTemporaries(false);
        ovelle::OutputFile out;
        std::string error;
        if (!out.Open(dir / "out.fxp", &error) || !Hidden(dir.Files()))
            _exit(10);
        raise(SIGTERM);
        _exit(handled == 1 && !Hidden(dir.Files()) ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.fxp"});
    EXPECT_EQ(Slurp(dir / "out.fxp"), "old");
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
