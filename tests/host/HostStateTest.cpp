// ovelle-host with presets, state files, program files and parameters set by name and text.
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using namespace hosttest;

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, so a missing
// state compares unequal to a written one instead of throwing.
std::vector<uint8_t> Bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Parameter `index` of a saved state (count, then little-endian doubles).
double StateValue(const std::vector<uint8_t>& state, int index)
{
    double v = 0.0;
    // A state is a 4-byte count followed by 8 bytes per value, so value `index` ends at byte 4 + 8
    // * (index + 1). For example, index 33 needs 276 bytes. A state too short for the index gives
    // 0.0 rather than reading past its end.
    if (state.size() >= size_t(4 + 8 * (index + 1)))
        std::memcpy(&v, state.data() + 4 + 8 * index, 8);
    return v;
}

// Each test gets its own TempDir. SetUp writes into it half a second of stereo 44.1 kHz float WAV
// as in.wav, the input of every render.
class HostState : public ::testing::Test
{
protected:
    void SetUp() override { WriteAudio(dir / "in.wav", TestSignal(2, 44100, 0.5, SF_FORMAT_WAV | SF_FORMAT_FLOAT)); }
    CommandResult Render(const std::string& out, std::vector<std::string> extra)
    {
        // Every render reads in.wav and writes `out` in the test folder. The extra options follow
        // the two file names.
        std::vector<std::string> args = {"render", dir / "in.wav", dir / out};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunHost(args);
    }
    TempDir dir;
};

TEST_F(HostState, PresetsListsTheSlots)
{
    const CommandResult text = RunHost({"presets"});
    ASSERT_EQ(text.code, 0) << text.err;
    // In the table, slot numbers are right-aligned in four columns, names are padded to a fixed
    // width, and '*' marks the current slot.
    EXPECT_NE(text.out.find("   0  Default                          *"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  21  FX Unkown Follower"), std::string::npos);

    const CommandResult json = RunHost({"presets", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    // Only the last line is JSON. The search for a newline starts one character before the end to
    // step over the trailing newline, so any lines printed before the array are cut away.
    const std::string last = json.out.substr(json.out.rfind('\n', json.out.size() - 2) + 1);
    // rfind with position 0 is a starts-with check: the array opens with slot 0, the current one.
    EXPECT_EQ(last.rfind("[{\"slot\":0,\"name\":\"Default\",\"current\":true},", 0), 0u) << last;
    EXPECT_NE(last.find("{\"slot\":21,\"name\":\"FX Unkown Follower\",\"current\":false}]"), std::string::npos);
    // 22 opening braces mean one object each for slots 0 to 21, so slot 22 does not exist (the
    // next test refuses it).
    EXPECT_EQ(std::count(last.begin(), last.end(), '{'), 22);
}

TEST_F(HostState, PresetByNumberOrName)
{
    // The same preset chosen by number and by name must give byte-identical states and
    // bit-identical audio.
    ASSERT_EQ(Render("a.wav", {"--preset", "5", "--state-out", dir / "a.state"}).code, 0);
    ASSERT_EQ(Render("b.wav", {"--preset", "DL Light Phases", "--state-out", dir / "b.state"}).code, 0);
    const std::vector<uint8_t> a = Bytes(dir / "a.state");
    // 284 bytes is 4 + 8 × 35: the count and 35 values.
    ASSERT_EQ(a.size(), 284u);
    EXPECT_EQ(a, Bytes(dir / "b.state"));
    // -1 means no sample differs. The comparison is by bytes, so even a sign of zero would count.
    EXPECT_EQ(FirstDifference(ReadAudio(dir / "a.wav").samples, ReadAudio(dir / "b.wav").samples), -1);
    // "DL Light Phases" at 120 BPM: "- 8 -" and "- 4 -" give 1000 ms and 500 ms; Dry/Wet 64 %.
    EXPECT_EQ(StateValue(a, 0), 1000.0);
    EXPECT_EQ(StateValue(a, 1), 500.0);
    EXPECT_EQ(StateValue(a, 33), 64.0);
}

TEST_F(HostState, SetByNameAndText)
{
    // Names and texts are matched as the plug-in shows them. A bare number such as "27" picks a
    // parameter by a count that starts at one, so it lands at state index 26. The 0 given for it
    // is out of range, and the state shows 20 instead.
    const CommandResult r =
        Render("out.wav", {"--set", "Left Sync=- 3 -", "--set", "Dry/Wet=40", "--set", "Link Time=on", "--set",
                           "Left Time LFO1 Mod.=12.5 %", "--set", "27=0", "--state-out", dir / "s.state"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<uint8_t> s = Bytes(dir / "s.state");
    // A sync setting is stored as the number of its step: '- 3 -' is 3.0.
    EXPECT_EQ(StateValue(s, 6), 3.0);   // Left Sync "- 3 -"
    EXPECT_EQ(StateValue(s, 7), 3.0);   // Right Sync follows through the link
    EXPECT_EQ(StateValue(s, 2), 1.0);   // Link Time on
    // At 120 BPM a quarter lasts 500 ms and a sixteenth 125 ms, so three sixteenths make 375 ms in
    // Left Time (index 0).
    EXPECT_EQ(StateValue(s, 0), 375.0); // 3 sixteenths at 120 BPM
    EXPECT_EQ(StateValue(s, 33), 40.0);
    // The percentage goes through a conversion, so it is compared with a tolerance rather than
    // exactly.
    EXPECT_NEAR(StateValue(s, 14), 12.5, 1e-9);
    EXPECT_EQ(StateValue(s, 26), 20.0); // "27" is Out Hi Pass, at its minimum
}

TEST_F(HostState, StateAndProgramFilesRoundTrip)
{
    // One render writes both forms of the same settings: the state with doubles and the program
    // file with 32-bit values.
    ASSERT_EQ(Render("a.wav", {"--preset", "FX Single Jump Multi Laughter", "--set", "Dynamic mode=on", "--state-out",
                               dir / "a.state", "--fxp-out", dir / "a.fxp"})
                  .code,
              0);
    // The state reloads exactly (937.5 ms stays 937.5 ms) and sounds the same.
    const CommandResult b = Render("b.wav", {"--state-in", dir / "a.state", "--state-out", dir / "b.state"});
    ASSERT_EQ(b.code, 0) << b.err;
    const std::vector<uint8_t> a = Bytes(dir / "a.state");
    // The state keeps a time that is not whole, which the program file below does not.
    EXPECT_EQ(StateValue(a, 0), 937.5);
    EXPECT_EQ(a, Bytes(dir / "b.state"));
    EXPECT_EQ(FirstDifference(ReadAudio(dir / "a.wav").samples, ReadAudio(dir / "b.wav").samples), -1);

    // The program file carries 32-bit normalised values, and step-1 values come back whole:
    // 937.5 ms returns as 937 ms.
    const std::vector<uint8_t> fxp = Bytes(dir / "a.fxp");
    // 196 bytes is a 56-byte header plus 35 four-byte values. The values start at byte 56.
    ASSERT_EQ(fxp.size(), 196u);
    // The program name field is bytes 28 to 55. The 29-character preset name loses its last letter
    // there.
    EXPECT_EQ(std::string(fxp.begin() + 28, fxp.begin() + 56), "FX Single Jump Multi Laughte");
    const CommandResult c =
        Render("c.wav", {"--fxp-in", dir / "a.fxp", "--state-out", dir / "c.state", "--fxp-out", dir / "c.fxp"});
    ASSERT_EQ(c.code, 0) << c.err;
    const std::vector<uint8_t> cs = Bytes(dir / "c.state");
    EXPECT_EQ(StateValue(cs, 0), 937.0);
    EXPECT_EQ(StateValue(cs, 34), 1.0); // Dynamic mode
    const std::vector<uint8_t> again = Bytes(dir / "c.fxp");
    // Writing the reloaded program again gives a file of the same size and the same truncated
    // name, so a second round trip changes neither.
    ASSERT_EQ(again.size(), 196u);
    EXPECT_EQ(std::string(again.begin() + 28, again.begin() + 56), "FX Single Jump Multi Laughte");
}

// Each wrong file given to --fxp-in is refused with what is wrong with it, at once (a FIFO
// without a writer too), and changes nothing.
TEST_F(HostState, WrongProgramFilesSayWhatIsWrong)
{
    // Every bad program file below is this default one with a few bytes replaced, so each file
    // fails in exactly one way.
    ASSERT_EQ(Render("ref.wav", {"--fxp-out", dir / "good.fxp"}).code, 0);
    const std::vector<uint8_t> good = Bytes(dir / "good.fxp");
    ASSERT_EQ(good.size(), 196u);
    const auto write = [&](const std::string& name, std::vector<uint8_t> bytes)
    {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // Overwrites `with` in a copy of the good file, starting at byte `at`. The file keeps its
    // length.
    const auto changed = [&](size_t at, std::string with)
    {
        std::vector<uint8_t> b = good;
        std::copy(with.begin(), with.end(), b.begin() + long(at));
        return b;
    };
    write("text.fxp", {'n', 'o', 't', 'e', 's', '\n'});
    write("empty.fxp", {});
    // Twelve bytes keep the right start but cannot hold the header.
    write("short.fxp", std::vector<uint8_t>(good.begin(), good.begin() + 12));
    // Bytes 16 to 19 name the plug-in the file belongs to, and the message quotes them.
    write("other.fxp", changed(16, "Abcd"));
    // Bytes 12 to 15 hold the format version as a big-endian number, here 2. The string is built
    // with an explicit length of 4 because it holds NUL bytes; the constructor without a length
    // stops at the first NUL.
    write("version.fxp", changed(12, std::string("\0\0\0\2", 4)));
    // Bytes 8 to 11 mark the file's form; replacing them with "FPCh" makes it claim the chunk
    // form.
    write("chunk.fxp", changed(8, "FPCh"));
    // Replaces the third value, starting at byte 56 + 8, with bytes that are not a finite number.
    // The message counts values from one, so it names value 3.
    write("nan.fxp", changed(56 + 8, std::string("\x7f\xc0\0\0", 4)));
    // A valid state handed to --fxp-in must be refused because of how it starts.
    ASSERT_EQ(Render("s.wav", {"--state-out", dir / "a.state"}).code, 0);
    ASSERT_EQ(mkdir((dir / "folder.fxp").c_str(), 0777), 0);
    // With no writer, opening this FIFO for reading would block. The command must refuse it by its
    // file type, or the run would wait until the two-minute limit.
    ASSERT_EQ(mkfifo((dir / "fifo.fxp").c_str(), 0644), 0);
    write("secret.fxp", good);
    // Mode 0 makes the copy unreadable, but only for a user other than root.
    ASSERT_EQ(chmod((dir / "secret.fxp").c_str(), 0), 0);

    struct Case
    {
        std::string file;
        std::string message;
    };
    std::vector<Case> cases = {
        {dir / "folder.fxp", "cannot read " + dir / "folder.fxp" + ": it is a folder"},
        {dir / "fifo.fxp", "cannot read " + dir / "fifo.fxp" + ": it is a FIFO, not a regular file"},
        {"/dev/null", "cannot read /dev/null: it is a device, not a regular file"},
        {dir / "none.fxp", "cannot read " + dir / "none.fxp" + ": No such file or directory"},
        {dir / "text.fxp", dir / "text.fxp" + ": not a program file of this plug-in (it does not start with \"CcnK\")"},
        {dir / "empty.fxp", dir / "empty.fxp" + ": not a program file of this plug-in (it is empty)"},
        {dir / "a.state", dir / "a.state" + ": not a program file of this plug-in (it does not start with \"CcnK\")"},
        {dir / "short.fxp", dir / "short.fxp" + ": too short for a program file (12 bytes)"},
        {dir / "other.fxp",
         dir / "other.fxp" + ": not a program file of this plug-in (it belongs to the plug-in 'Abcd')"},
        {dir / "version.fxp", dir / "version.fxp" + ": not a program file of this plug-in (format version 2, not 1)"},
        {dir / "chunk.fxp",
         dir / "chunk.fxp" + ": a program file in chunk form, which this plug-in neither writes nor reads"},
        {dir / "nan.fxp", dir / "nan.fxp" + ": not a program file of this plug-in (value 3 is not a finite number)"},
    };
    // Permissions do not stop root.
    if (geteuid() != 0)
        cases.push_back({dir / "secret.fxp", "cannot read " + dir / "secret.fxp" + ": Permission denied"});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const CommandResult r = Render("out.wav", {"--fxp-in", c.file, "--state-out", dir / "b.state"});
        // A refused input file gives exit code 1. The exact first error line is compared.
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(FirstErrorLine(r.err), "ovelle-host: " + c.message);
        // A refused input leaves no output behind: neither the audio nor the state is created.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "b.state"));
    }
}

// Exit code 2 marks a bad option or value, and exit code 1 marks a file that cannot be read or
// written. Each message only has to appear within the first error line.
TEST_F(HostState, BadArgumentsAndFilesNameTheCulprit)
{
    // The count of a full block, then too few bytes for its values.
    std::ofstream(dir / "ten.state", std::ios::binary) << std::string("\x23\0\0\0", 4) << std::string(6, '\0');
    std::ofstream(dir / "text.fxp") << "not a program\n";
    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {{"--preset", "22"}, 2, "--preset 22"},
        {{"--preset", "Nobody's Sound"}, 2, "--preset Nobody's Sound"},
        {{"--set", "Nobody=1"}, 2, "'Nobody'"},
        // A refusal says what would be accepted: the texts of a stepped parameter, the range of
        // a continuous one with its unit.
        {{"--set", "Dry/Wet=140"}, 2, "'140' is not a value of Dry/Wet; it takes 0 to 100 %"},
        {{"--set", "Input Level=-40 dB"}, 2, "'-40 dB' is not a value of Input Level; it takes -30 to 6 dB"},
        {{"--set", "Left Sync=1/8"},
         2,
         "'1/8' is not a value of Left Sync; its values are '- -', '- 1 -', '- 2 -', '- 3 -', '- 4 -', '- 5 -', "
         "'- 6 -', '- 8 -', '- 12 -', '- 16 -'"},
        {{"--set", "Left Sync=- 7 -"}, 2, "'- 7 -'"},
        {{"--set", "Link Time=yes"}, 2, "'yes' is not a value of Link Time; its values are 'off', 'on'"},
        {{"--set", "Master Bypass=yes"}, 2, "its values are 'bypass', 'on'"},
        {{"--state-in", dir / "none.state"}, 1, "cannot read " + dir / "none.state"},
        {{"--state-in", dir / "ten.state"}, 1, dir / "ten.state" + " is not a state of this plug-in"},
        {{"--fxp-in", dir / "text.fxp"}, 1, dir / "text.fxp" + ": not a program file"},
        {{"--fxp-in", dir / "none.fxp"}, 1, "cannot read " + dir / "none.fxp"},
        {{"--state-out", dir / "no/s.state"}, 1, "cannot write " + dir / "no/s.state"},
        {{"--fxp-out", dir / "no/p.fxp"}, 1, "cannot write " + dir / "no/p.fxp"},
        {{"--state-in"}, 2, "--state-in needs a file"},
    };
    for (const Case& c : cases)
    {
        // The trace names the option and its first argument. For the one-word case it is the
        // option alone, followed by a space.
        SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const CommandResult r = Render("out.wav", c.args);
        EXPECT_EQ(r.code, c.code);
        const std::string first = FirstErrorLine(r.err);
        EXPECT_NE(first.find(c.message), std::string::npos) << r.err;
        auto files = dir.Files();
        std::sort(files.begin(), files.end());
        // After each case the folder still holds only the three inputs. Neither out.wav nor any
        // state or program file has been written, and the missing folder "no" has not been made.
        EXPECT_EQ(files, (std::vector<std::string>{"in.wav", "ten.state", "text.fxp"}));
    }
}

// --state-in reads what --state-out writes. Anything else is refused at once, before any
// output, with what the file looks like; the chunk calls keep their own rules for the values.
TEST_F(HostState, StateInRefusesWhatIsNotAState)
{
    ASSERT_EQ(Render("a.wav", {"--state-out", dir / "good.state", "--fxp-out", dir / "prog.fxp"}).code, 0);
    std::filesystem::remove(dir / "a.wav");
    const std::vector<uint8_t> good = Bytes(dir / "good.state");
    ASSERT_EQ(good.size(), 284u);
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes)
    { std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); };
    // Three copies of the good state each break one thing: one extra byte (285), one value fewer
    // (276), or a NaN in value 33.
    std::vector<uint8_t> longer = good, shorter = good, notNumber = good;
    longer.push_back(0);
    shorter.resize(good.size() - 8);
    const double nan = std::nan("");
    // The NaN leaves the size and count valid, so only the instance rejects this state, through
    // its own rules for values.
    std::memcpy(notNumber.data() + 4 + 8 * 33, &nan, 8);
    write("longer.state", longer);
    write("shorter.state", shorter);
    write("nan.state", notNumber);
    write("empty.state", {});
    // Three bytes cannot even hold the 4-byte count.
    write("three.state", {0x23, 0, 0});
    // The count reads as -1, so the file can agree with no size. Its 12 bytes are reported as they
    // are.
    write("negative.state", {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0});
    std::ofstream(dir / "text.state") << "Left Time=500\n";
    // Audio files in other formats must be recognised by their content, whatever the state file's
    // name would suggest.
    WriteAudio(dir / "in.aiff", TestSignal(2, 44100, 0.1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    WriteAudio(dir / "in.flac", TestSignal(2, 44100, 0.1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

    // "DIR/" stays in the arguments and messages until ExpectErrors swaps in the test folder's
    // path.
    auto render = [](const char* state) {
        return std::vector<std::string>{"render", "DIR/in.wav", "DIR/out.wav", "--state-in", state};
    };
    const std::vector<ErrorCase> cases = {
        {"program file", render("DIR/prog.fxp"), 1,
         "DIR/prog.fxp is not a state of this plug-in: it is a program file; program files are read with --fxp-in"},
        {"WAV", render("DIR/in.wav"), 1, "DIR/in.wav is not a state of this plug-in: it is an audio file (WAV)"},
        {"AIFF", render("DIR/in.aiff"), 1, "it is an audio file (AIFF)"},
        {"FLAC", render("DIR/in.flac"), 1, "it is an audio file (FLAC)"},
        {"text", render("DIR/text.state"), 1, "it is text"},
        {"empty", render("DIR/empty.state"), 1, "it is empty"},
        {"three bytes", render("DIR/three.state"), 1, "it is only 3 bytes long"},
        {"a byte more", render("DIR/longer.state"), 1, "its 285 bytes do not agree with its count of 35"},
        {"a value less", render("DIR/shorter.state"), 1, "its 276 bytes do not agree with its count of 35"},
        {"negative count", render("DIR/negative.state"), 1, "its 12 bytes do not agree with its count of -1"},
        {"not a number", render("DIR/nan.state"), 1, "DIR/nan.state: the instance refused the state"},
        {"folder", render("DIR/folder"), 1, "cannot read DIR/folder: it is a folder"},
        {"FIFO", render("DIR/fifo"), 1, "cannot read DIR/fifo: it is a FIFO, not a regular file"},
        {"device", render("/dev/null"), 1, "cannot read /dev/null: it is a device, not a regular file"},
        {"missing", render("DIR/none.state"), 1, "cannot read DIR/none.state: No such file or directory"},
        {"editor",
         {"editor", "--png", "DIR/out.png", "--state-in", "DIR/in.wav"},
         1,
         "DIR/in.wav is not a state of this plug-in: it is an audio file (WAV)"},
    };
    // The snapshot is taken after all the files are written. Each refused case must leave exactly
    // these, with no out.wav and no out.png.
    std::vector<std::string> files = dir.Files();
    ExpectErrors(dir, cases, files);

    // Without the right to read it (root reads anything).
    if (geteuid() != 0)
    {
        // Changing the mode does not change the listing, so the same snapshot still holds for the
        // locked case.
        ASSERT_EQ(chmod((dir / "good.state").c_str(), 0), 0);
        const ErrorCase locked[] = {
            {"no permission", render("DIR/good.state"), 1, "cannot read DIR/good.state: Permission denied"}};
        ExpectErrors(dir, locked, files);
    }
}

} // namespace
