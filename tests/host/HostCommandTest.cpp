// The ovelle-host command: what it prints, its errors and exit codes.
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace
{

using namespace hosttest;

// Whether python's own parser takes the text as one JSON document.
bool ParsesAsJson(const TempDir& dir, const std::string& text)
{
    const std::string file = dir / "parse.json";
    std::ofstream(file, std::ios::binary) << text;
    return std::system(("python3 -m json.tool " + Quote(file) + " >/dev/null").c_str()) == 0;
}

// Standard output carries what the command prints and nothing else: the module's registration
// lines go to standard error.
TEST(HostCommand, StandardOutputIsTheCommandsOwn)
{
    TempDir dir;
    const CommandResult describe = RunHost({"describe", "--json"});
    ASSERT_EQ(describe.code, 0) << describe.err;
    EXPECT_TRUE(ParsesAsJson(dir, describe.out)) << describe.out;
    for (const char* needle :
         {"\"id\":\"com.Brisko.aax.BriskoOvellePlus\"", "\"makerNames\":[\"Brisko\",\"Brisko\"]", "\"version\":66051",
          "\"category\":16", "\"factories\":[0,1]", "[51,1]", "[51,65538]", "\"name\":\"Transport\""})
        EXPECT_NE(describe.out.find(needle), std::string::npos) << needle;
    EXPECT_NE(describe.err.find("***** inputs 1 *****\n***** inputs 2 *****\n"), std::string::npos) << describe.err;

    const CommandResult presets = RunHost({"presets", "--json"});
    ASSERT_EQ(presets.code, 0) << presets.err;
    EXPECT_TRUE(ParsesAsJson(dir, presets.out)) << presets.out;

    const CommandResult text = RunHost({"describe"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.rfind("module      ", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("component 1: 2-2"), std::string::npos);
    const CommandResult params = RunHost({"params"});
    ASSERT_EQ(params.code, 0) << params.err;
    EXPECT_EQ(params.out.rfind("identifier ", 0), 0u) << params.out;

    // OUT on a pipe is the same file as OUT on disk.
    WriteAudio(dir / "in.wav", TestSignal(2, 44100, 0.5, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    ASSERT_EQ(RunHost({"render", dir / "in.wav", dir / "file.wav"}).code, 0);
    const std::string piped = "{ env -u DISPLAY " + Quote(OVELLE_HOST_COMMAND) + " render " + Quote(dir / "in.wav") +
                              " /dev/stdout 2>/dev/null; echo $? >" + Quote(dir / "code") + "; } | cat >" +
                              Quote(dir / "piped.wav");
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_EQ(Slurp(dir / "code"), "0\n");
    const std::string file = Slurp(dir / "file.wav");
    EXPECT_GT(file.size(), 44100u);
    EXPECT_TRUE(Slurp(dir / "piped.wav") == file) << "the piped WAV differs";
}

// Printed output that could not be written is an error, not an exit 0 with nothing to show: a
// full disk, as /dev/full is.
TEST(HostCommand, StandardOutputThatCannotBeWrittenIsAnError)
{
    TempDir dir;
    const std::string full = "sh -c 'exec \"$@\" >/dev/full' sh";
    const std::vector<ErrorCase> cases = PrintingCommands("cannot write standard output: No space left on device");
    ExpectErrors(dir, cases, {}, [&](const std::vector<std::string>& args) { return RunHost(args, full); });
}

TEST(HostCommand, ParamsListsTheBypassAndTheThirtyFive)
{
    const CommandResult r = RunHost({"params"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"Master Bypass\""), std::string::npos);
    // Left Time: ms from 3 to 5000, default 500; Dry/Wet default 50 %.
    EXPECT_NE(r.out.find("\"1\"            \"Left Time\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 .. 5000 ms"), std::string::npos);
    EXPECT_NE(r.out.find("\"35\""), std::string::npos);
    EXPECT_EQ(r.out.find("\"36\""), std::string::npos);
}

TEST(HostCommand, ErrorsNameTheCulpritAndLeaveNoOutput)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    WriteAudio(dir / "three.wav", TestSignal(3, 48000, 0.2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::ofstream(dir / "text.wav") << "not audio\n";

    const ErrorCase cases[] = {
        {"no command", {}, 2, "no command"},
        {"unknown command", {"mix"}, 2, "unknown command mix"},
        {"missing outputs", {"render", "DIR/in.wav"}, 2, "render needs IN and OUT"},
        {"unknown option", {"render", "DIR/in.wav", "DIR/out.wav", "--loud"}, 2, "unknown option --loud"},
        {"missing input", {"render", "DIR/none.wav", "DIR/out.wav"}, 1, "cannot read DIR/none.wav"},
        {"not audio", {"render", "DIR/text.wav", "DIR/out.wav"}, 1, "cannot read DIR/text.wav"},
        {"three channels", {"render", "DIR/three.wav", "DIR/out.wav"}, 1, "DIR/three.wav: 3 channels"},
        {"unknown identifier", {"render", "DIR/in.wav", "DIR/out.wav", "--set", "99=0.5"}, 2, "'99'"},
        {"not a number", {"render", "DIR/in.wav", "DIR/out.wav", "--set", "1=loud"}, 2, "'loud' is not a number"},
        {"above 1", {"render", "DIR/in.wav", "DIR/out.wav", "--set", "1=1.5"}, 2, "'1.5' is not a number"},
        {"not finite", {"render", "DIR/in.wav", "DIR/out.wav", "--set", "1=nan"}, 2, "'nan' is not a number"},
        {"no value", {"render", "DIR/in.wav", "DIR/out.wav", "--set", "1"}, 2, "--set needs ID=NORM"},
        {"block 0", {"render", "DIR/in.wav", "DIR/out.wav", "--block", "0"}, 2, "--block"},
        {"bad tempo", {"render", "DIR/in.wav", "DIR/out.wav", "--tempo", "-3"}, 2, "--tempo"},
        {"bad tail", {"render", "DIR/in.wav", "DIR/out.wav", "--tail", "x"}, 2, "--tail"},
        {"output folder missing", {"render", "DIR/in.wav", "DIR/no/out.wav"}, 1, "cannot write DIR/no/out.wav"},
        {"module missing", {"render", "DIR/in.wav", "DIR/out.wav", "--module", "DIR/none.so"}, 1, "DIR/none.so"},
        {"module not a module", {"describe", "--module", "DIR/text.wav"}, 1, "cannot load module DIR/text.wav"},
        // A forgotten file name must not swallow the next option.
        {"state file named as an option",
         {"render", "DIR/in.wav", "DIR/out.wav", "--state-out", "--bypass"},
         2,
         "--state-out needs FILE, not the option --bypass (a file of that name is ./--bypass)"},
        {"picture named as an option", {"editor", "--png", "--preset", "3"}, 2, "--png needs OUT.png, not the option"},
        {"module named as an option", {"params", "--module", "--json"}, 2, "--module needs PATH, not the option"},
        // A second value would silently replace the first.
        {"output twice",
         {"render", "DIR/in.wav", "DIR/out.wav", "--state-out", "DIR/a", "--state-out", "DIR/b"},
         2,
         "--state-out is given twice; it takes one value"},
        {"preset twice",
         {"render", "DIR/in.wav", "DIR/out.wav", "--preset", "3", "--preset", "5"},
         2,
         "--preset is given twice"},
        {"flag twice", {"render", "DIR/in.wav", "DIR/out.wav", "--bypass", "--bypass"}, 2, "--bypass is given twice"},
        {"editor option twice",
         {"editor", "--input", "DIR/in.wav", "--input", "DIR/in.wav"},
         2,
         "--input is given twice"},
    };
    ExpectErrors(dir, cases, {"in.wav", "text.wav", "three.wav"});

    // A file of an option's name is still reachable by a path that is not that name, and --set
    // repeats.
    const CommandResult r = RunHost({"render", dir / "in.wav", dir / "out.wav", "--state-out", dir / "--bypass",
                                     "--set", "Dry/Wet=40", "--set", "Link Time=on"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "--bypass"));
}

// Two outputs that would write one file are a usage error before anything is rendered or
// written: the same path, a path through a symlink or "..", a link not yet pointing anywhere, a
// second name of an existing file, or a new name in one folder reached by two paths.
TEST(HostCommand, TwoOutputsInOneFileAreAUsageError)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::ofstream(dir / "old.state") << "kept";
    ASSERT_EQ(symlink("old.state", (dir / "link.state").c_str()), 0);
    ASSERT_EQ(symlink("new.fxp", (dir / "dangling.fxp").c_str()), 0);
    ASSERT_EQ(link((dir / "old.state").c_str(), (dir / "hard.state").c_str()), 0);
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / "bound");
    ASSERT_EQ(symlink("sub", (dir / "alias").c_str()), 0);
    const std::vector<std::string> render = {"render", "DIR/in.wav"};
    auto with = [&](std::vector<std::string> rest)
    {
        std::vector<std::string> args = render;
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    };
    const ErrorCase cases[] = {
        {"OUT and --state-out", with({"DIR/x", "--state-out", "DIR/x"}), 2, "OUT and --state-out name the same file"},
        {"--state-out and --fxp-out", with({"DIR/out.wav", "--state-out", "DIR/x", "--fxp-out", "DIR/x"}), 2,
         "--state-out and --fxp-out name the same file (DIR/x)"},
        {"through ..", with({"DIR/out.wav", "--fxp-out", "DIR/sub/../out.wav"}), 2, "OUT and --fxp-out"},
        {"through a symlink", with({"DIR/out.wav", "--state-out", "DIR/link.state", "--fxp-out", "DIR/old.state"}), 2,
         "--state-out and --fxp-out"},
        {"a link to a new file", with({"DIR/new.fxp", "--fxp-out", "DIR/dangling.fxp"}), 2, "OUT and --fxp-out"},
        {"a second name", with({"DIR/out.wav", "--state-out", "DIR/hard.state", "--fxp-out", "DIR/old.state"}), 2,
         "--state-out and --fxp-out"},
        {"a folder through a symlink", with({"DIR/out.wav", "--state-out", "DIR/sub/./s", "--fxp-out", "DIR/alias/s"}),
         2, "--state-out and --fxp-out name the same file (DIR/alias/s)"},
    };
    const std::vector<std::string> files = {"in.wav",     "old.state", "link.state", "dangling.fxp",
                                            "hard.state", "sub",       "bound",      "alias"};
    ExpectErrors(dir, cases, files);

    // A folder mounted a second time has two names that no resolving of paths makes one. The
    // mount lives in a mount namespace of the run's own, gone with it; only root, allowed to
    // mount, can make it.
    const std::string probe =
        "unshare --mount mount --bind " + Quote(dir / "sub") + " " + Quote(dir / "bound") + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0)
    {
        std::printf("no private bind mount here (not root, or not allowed to mount): the mounted folder is not "
                    "tried\n");
    }
    else
    {
        const ErrorCase mounted[] = {
            {"a bind-mounted folder", with({"DIR/out.wav", "--state-out", "DIR/sub/s", "--fxp-out", "DIR/bound/s"}), 2,
             "--state-out and --fxp-out name the same file (DIR/bound/s)"},
        };
        const std::string bind = "unshare --mount sh -c 'mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"' sh " +
                                 Quote(dir / "sub") + " " + Quote(dir / "bound");
        ExpectErrors(dir, mounted, files, [&](const std::vector<std::string>& args) { return RunHost(args, bind); });
    }
    EXPECT_EQ(Slurp(dir / "old.state"), "kept");

    // Outputs alike in all but what tells files apart are written, each to its own file.
    struct Apart
    {
        const char* what;
        std::string state, program;
    };
    const Apart apart[] = {
        {"two folders, one name: two files", dir / "sub/x", dir / "bound/x"},
    };
    for (const Apart& a : apart)
    {
        SCOPED_TRACE(a.what);
        const CommandResult r =
            RunHost({"render", dir / "in.wav", dir / "out.wav", "--state-out", a.state, "--fxp-out", a.program});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_GT(Slurp(a.state).size(), 200u);
        EXPECT_GT(Slurp(a.program).size(), 100u);
    }
}

// A state, program or picture written over the audio input would destroy it: naming the input,
// by any path to it, is a usage error before anything is written. OUT may name it (an in-place
// render), and --state-out may name the state --state-in reads.
TEST(HostCommand, TheInputIsNoStateProgramOrPicture)
{
    TempDir dir;
    const Audio signal = TestSignal(2, 48000, 0.2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WriteAudio(dir / "in.wav", signal);
    ASSERT_EQ(symlink("in.wav", (dir / "link.wav").c_str()), 0);
    ASSERT_EQ(link((dir / "in.wav").c_str(), (dir / "hard.wav").c_str()), 0);
    const std::string original = Slurp(dir / "in.wav");
    const ErrorCase cases[] = {
        {"--state-out IN",
         {"render", "DIR/in.wav", "DIR/out.wav", "--state-out", "DIR/in.wav"},
         2,
         "--state-out names the audio input (DIR/in.wav)"},
        {"--fxp-out through a symlink to IN",
         {"render", "DIR/in.wav", "DIR/out.wav", "--fxp-out", "DIR/link.wav"},
         2,
         "--fxp-out names the audio input (DIR/link.wav)"},
        {"--state-out a second name of IN",
         {"render", "DIR/link.wav", "DIR/out.wav", "--state-out", "DIR/hard.wav"},
         2,
         "--state-out names the audio input (DIR/hard.wav)"},
        {"editor --png IN",
         {"editor", "--png", "DIR/in.wav", "--input", "DIR/in.wav"},
         2,
         "--png names the audio input (DIR/in.wav)"},
        {"editor --state-out IN",
         {"editor", "--input", "DIR/./in.wav", "--state-out", "DIR/link.wav"},
         2,
         "--state-out names the audio input (DIR/link.wav)"},
    };
    ExpectErrors(dir, cases, {"in.wav", "link.wav", "hard.wav"});
    EXPECT_TRUE(Slurp(dir / "in.wav") == original) << "the input was replaced";

    const CommandResult state = RunHost({"render", dir / "in.wav", dir / "out.wav", "--state-out", dir / "s"});
    ASSERT_EQ(state.code, 0) << state.err;
    const CommandResult again =
        RunHost({"render", dir / "in.wav", dir / "out.wav", "--state-in", dir / "s", "--state-out", dir / "s"});
    EXPECT_EQ(again.code, 0) << again.err;
    const CommandResult inPlace = RunHost({"render", dir / "in.wav", dir / "link.wav"});
    ASSERT_EQ(inPlace.code, 0) << inPlace.err;
    EXPECT_EQ(ReadAudio(dir / "in.wav").samples, ReadAudio(dir / "out.wav").samples);
    EXPECT_NE(ReadAudio(dir / "in.wav").samples, signal.samples);
}

TEST(HostCommand, DemoWritesBothFilesAndSaysWhereTheEchoesLand)
{
    TempDir dir;
    const CommandResult r = RunHost({"demo", dir / "out"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Audio in = ReadAudio(dir / "out/input.wav"), out = ReadAudio(dir / "out/output.wav");
    EXPECT_EQ(in.channels, 2);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.Frames(), in.Frames());
    EXPECT_GT(in.Frames(), size_t(2 * in.rate));
    EXPECT_NE(r.out.find("left  peak in"), std::string::npos);
    EXPECT_NE(r.out.find("right peak in"), std::string::npos);
    // At the defaults the delays follow the tempo: at 120 BPM the left echo comes 2 sixteenths
    // (0.25 s) and the right one 4 sixteenths (0.5 s) after each note.
    EXPECT_NE(r.out.find("echoes at 0.25"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("echoes at 0.50"), std::string::npos) << r.out;
}

// A reader of output.wav that leaves is an error told as render tells it, not a silent death by
// SIGPIPE; an output.wav that cannot be written is found before input.wav is replaced.
TEST(HostCommand, DemoChecksBothFilesAndTellsAReaderThatLeft)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "demo").c_str(), 0777), 0);
    const std::string input = dir / "demo/input.wav", output = dir / "demo/output.wav";
    {
        SCOPED_TRACE("the reader leaves");
        ASSERT_EQ(mkfifo(output.c_str(), 0644), 0);
        ReaderThatLeaves reader(output);
        const CommandResult r = RunHost({"demo", dir / "demo"});
        reader.Join();
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(
            r.err.find("ovelle-host: cannot write " + output + ": Broken pipe; written in part: " + output + "\n"),
            std::string::npos)
            << r.err;
        ASSERT_EQ(unlink(output.c_str()), 0);
    }
    {
        SCOPED_TRACE("a read-only output.wav");
        std::ofstream(input) << "the old input";
        std::ofstream(output) << "the old output";
        ASSERT_EQ(chmod(output.c_str(), 0444), 0);
        const CommandResult r = RunHost({"demo", dir / "demo"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(FirstErrorLine(r.err), "ovelle-host: cannot write " + output + ": it is read-only") << r.err;
        EXPECT_TRUE(Slurp(input) == "the old input") << "input.wav was replaced";
        EXPECT_TRUE(Slurp(output) == "the old output") << "output.wav was replaced";
    }
}

} // namespace
