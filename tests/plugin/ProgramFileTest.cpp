// Program files of the real plug-in, through real files: the bytes a save writes, what a load
// takes, and the files it refuses without changing anything.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/TempDir.h"
#include "tests/plugin/RenderRig.h"

namespace
{
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<double> Values(const BriskoOvellePlus& plug)
{
    std::vector<double> v;
    for (int i = 0; i < kParamCount; ++i)
        v.push_back(plug.GetParam(i)->Value());
    return v;
}

void PutFloat(std::vector<uint8_t>& bytes, size_t at, float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b)
        bytes[at + size_t(b)] = uint8_t(bits >> (24 - 8 * b));
}

// The header of a file of this plug-in, with the name "Mine" and every value 0.5.
std::vector<uint8_t> GoodFile()
{
    constexpr uint8_t kHeader[] = {'C', 'c', 'n', 'K', 0,   0,   0, 0, 'F',  'x',  'C', 'k', 0, 0,
                                   0,   1,   'O', 'v', 'P', 'l', 0, 0, 0x27, 0xDB, 0,   0,   0, 35};
    std::vector<uint8_t> bytes(196, 0);
    std::copy(std::begin(kHeader), std::end(kHeader), bytes.begin());
    std::memcpy(&bytes[28], "Mine", 4);
    for (int i = 0; i < 35; ++i)
        PutFloat(bytes, 56 + 4 * size_t(i), 0.5f);
    return bytes;
}
} // namespace

TEST(ProgramFile, DefaultIsWrittenByteForByte)
{
    // The normalised defaults as big-endian floats, worked out apart from the plug-in's code:
    // ((default - min) / (max - min)) ^ (1 / curve), in parameter order.
    static const uint32_t kValues[35] = {
        0x3ea1787a, 0x3ea1787a, 0x00000000, 0x3e99999a, 0x3e99999a, 0x3f800000, 0x3e638e39, 0x3ee38e39, 0x00000000,
        0x00000000, 0x3e9a5fb2, 0x3e9a5fb2, 0x3ee38e39, 0x3ee38e39, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
        0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x3f800000, 0x00000000, 0x3f800000, 0x3e42ae1a,
        0x3f449838, 0x00000000, 0x3f800000, 0x3eaaaaab, 0x3f69b1e9, 0x3f69b1e9, 0x3f000000, 0x00000000,
    };
    std::vector<uint8_t> expected = {
        'C', 'c', 'n', 'K', 0,   0,   0,    0,    // magic, size 0
        'F', 'x', 'C', 'k', 0,   0,   0,    1,    // parameter form, format 1
        'O', 'v', 'P', 'l', 0,   0,   0x27, 0xDB, // product code, version 10203
        0,   0,   0,   35,                        // parameter count
        'D', 'e', 'f', 'a', 'u', 'l', 't',        // name, zero-padded to 28 bytes
    };
    expected.resize(56, 0);
    for (uint32_t v : kValues)
        for (int b = 0; b < 4; ++b)
            expected.push_back(uint8_t(v >> (24 - 8 * b)));

    TempDir dir;
    RenderRig rig;
    ASSERT_TRUE(rig.plug->SaveProgramFile((dir / "default.fxp").c_str()));
    EXPECT_EQ(ReadBytes(dir / "default.fxp"), expected);
    EXPECT_EQ(dir.Files().size(), 1u); // no temporary file left behind
}

TEST(ProgramFile, SaveAndLoadRoundTrip)
{
    TempDir dir;
    RenderRig saver;
    ASSERT_EQ(saver.Init(), AAX_SUCCESS);
    // "FX Drunken Grain Buffer": 461.538 ms with its sync off, LFO 1 on "Triangle", "- 1 -".
    ASSERT_TRUE(saver.plug->LoadPreset(12));
    ASSERT_EQ(saver.Value(kLeftTime), 461.53846153846155);
    ASSERT_TRUE(saver.plug->SaveProgramFile((dir / "grain.fxp").c_str()));

    RenderRig loader;
    ASSERT_EQ(loader.Init(), AAX_SUCCESS);
    ASSERT_TRUE(loader.plug->LoadProgramFile((dir / "grain.fxp").c_str()));
    // Step-1 values come back whole; selectors exactly.
    EXPECT_EQ(loader.Value(kLeftTime), 462.0);
    EXPECT_EQ(loader.plug->Engine().delayTime[0], 462 / 5000.0);
    for (int p : {kLinkTime, kLeftSync, kRightSync, kLfo1Waveform, kLfo1Sync, kBitDepth, kAdConverterEmulation})
        EXPECT_EQ(loader.Value(p), saver.Value(p)) << p;
    EXPECT_NEAR(loader.Value(kOutputLevel), saver.Value(kOutputLevel), 1e-4);
    // The current preset ("Default") holds the loaded values under the saved name.
    EXPECT_EQ(loader.plug->GetCurrentPresetIdx(), 0);
    EXPECT_STREQ(loader.plug->PresetName(0), "FX Drunken Grain Buffer");
    loader.Set(kLeftTime, 0.9);
    ASSERT_TRUE(loader.plug->LoadPreset(0));
    EXPECT_EQ(loader.Value(kLeftTime), 462.0);
    EXPECT_NEAR(loader.ControlFor(kLeftTime)->GetValue(), loader.plug->GetParam(kLeftTime)->NormalizedValue(), 1e-12);
}

TEST(ProgramFile, LongNamesFillTheFieldWithoutTerminator)
{
    TempDir dir;
    RenderRig rig;
    ASSERT_TRUE(rig.plug->LoadPreset(17)); // "FX Single Jump Multi Laughter", 29 characters
    ASSERT_TRUE(rig.plug->SaveProgramFile((dir / "long.fxp").c_str()));
    const std::vector<uint8_t> bytes = ReadBytes(dir / "long.fxp");
    ASSERT_EQ(bytes.size(), 196u);
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 56), "FX Single Jump Multi Laughte");

    RenderRig other;
    ASSERT_TRUE(other.plug->LoadProgramFile((dir / "long.fxp").c_str()));
    EXPECT_STREQ(other.plug->PresetName(0), "FX Single Jump Multi Laughte");

    // A name whose 28th byte falls inside a character is cut before that character, and a name
    // that is not valid UTF-8 arrives as valid text.
    rig.plug->ModifyCurrentPreset((std::string(27, 'x') + "\xC3\xA9").c_str());
    ASSERT_TRUE(rig.plug->SaveProgramFile((dir / "cut.fxp").c_str()));
    const std::vector<uint8_t> cut = ReadBytes(dir / "cut.fxp");
    EXPECT_EQ(std::string(cut.begin() + 28, cut.begin() + 56), std::string(27, 'x') + '\0');
    std::vector<uint8_t> bad = GoodFile();
    std::memcpy(&bad[28], "ok\xFF", 4); // with its terminator
    WriteBytes(dir / "bad-name.fxp", bad);
    ASSERT_TRUE(other.plug->LoadProgramFile((dir / "bad-name.fxp").c_str()));
    EXPECT_STREQ(other.plug->PresetName(0), "ok\xEF\xBF\xBD");
}

TEST(ProgramFile, ShortFilesLoadAsFarAsTheyGo)
{
    TempDir dir;
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    rig.Set(kLinkFeedback, 0.0);
    rig.Set(kRightFeedback, 0.9);

    // Header and name only: no value changes, the preset is refilled and renamed, and the
    // recall runs the handler (which the engine's mix shows for a value stored behind its back).
    std::vector<uint8_t> header = GoodFile();
    header.resize(56);
    WriteBytes(dir / "header.fxp", header);
    rig.plug->GetParam(kDryWet)->SetClamped(80.0);
    const std::vector<double> before = Values(*rig.plug);
    ASSERT_TRUE(rig.plug->LoadProgramFile((dir / "header.fxp").c_str()));
    EXPECT_EQ(Values(*rig.plug), before);
    EXPECT_EQ(rig.plug->Engine().mix, 0.8);
    EXPECT_STREQ(rig.plug->PresetName(0), "Mine");

    // Ten values: parameters 0 to 9 change, the others keep theirs.
    std::vector<uint8_t> ten = GoodFile();
    ten.resize(56 + 4 * 10);
    PutFloat(ten, 56 + 4 * kLinkTime, 0.0f);
    PutFloat(ten, 56 + 4 * kLinkFeedback, 0.0f);
    PutFloat(ten, 56 + 4 * kLeftSync, 0.0f);
    PutFloat(ten, 56 + 4 * kRightSync, 0.0f);
    WriteBytes(dir / "ten.fxp", ten);
    ASSERT_TRUE(rig.plug->LoadProgramFile((dir / "ten.fxp").c_str()));
    EXPECT_EQ(rig.Value(kLeftTime), 1252.0); // 3 + 4997 x 0.25, rounded
    EXPECT_EQ(rig.Value(kLeftFeedback), 50.0);
    EXPECT_EQ(rig.Value(kRightFeedback), 50.0);
    EXPECT_EQ(rig.Value(kLfo2Waveform), 1.5);
    for (int i = 10; i < kParamCount; ++i)
        EXPECT_EQ(rig.Value(i), before[size_t(i)]) << i;

    // Values outside 0..1 are clamped before they are assigned.
    std::vector<uint8_t> wide = GoodFile();
    PutFloat(wide, 56 + 4 * kDryWet, -3.0f);
    PutFloat(wide, 56 + 4 * kOutHiPass, 7.0f);
    WriteBytes(dir / "wide.fxp", wide);
    ASSERT_TRUE(rig.plug->LoadProgramFile((dir / "wide.fxp").c_str()));
    EXPECT_EQ(rig.Value(kDryWet), 0.0);
    EXPECT_EQ(rig.Value(kOutHiPass), 5000.0);
}

TEST(ProgramFile, RefusedFilesChangeNothing)
{
    TempDir dir;
    const auto variant = [](size_t at, const char* bytes, size_t n)
    {
        std::vector<uint8_t> f = GoodFile();
        std::memcpy(&f[at], bytes, n);
        return f;
    };
    std::vector<uint8_t> nineteen = GoodFile();
    nineteen.resize(19);
    std::vector<uint8_t> nan = GoodFile();
    PutFloat(nan, 56 + 4 * 20, std::numeric_limits<float>::quiet_NaN());
    std::vector<uint8_t> inf = GoodFile();
    PutFloat(inf, 56 + 4 * 34, std::numeric_limits<float>::infinity());
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case files[] = {
        {"nineteen.fxp", nineteen},
        {"magic.fxp", variant(0, "CcnX", 4)},
        {"chunk-form.fxp", variant(8, "FPCh", 4)},
        {"version-2.fxp", variant(12, "\0\0\0\2", 4)},
        {"other-product.fxp", variant(16, "OvPm", 4)},
        {"nan.fxp", nan},
        {"inf.fxp", inf},
    };
    for (const Case& c : files)
        WriteBytes(dir / c.name, c.bytes);
    std::filesystem::create_directory(dir / "folder.fxp");
    ASSERT_EQ(mkfifo((dir / "fifo.fxp").c_str(), 0600), 0);

    std::vector<std::string> paths;
    for (const Case& c : files)
        paths.push_back(dir / c.name);
    paths.push_back(dir / "folder.fxp");
    paths.push_back(dir / "fifo.fxp"); // must not wait for a writer
    paths.push_back(dir / "missing.fxp");
    paths.push_back("");

    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    ASSERT_TRUE(rig.plug->LoadPreset(9));
    rig.plug->GetParam(kDryWet)->SetClamped(80.0); // the handler would show it in the engine
    const std::vector<double> before = Values(*rig.plug);
    for (const std::string& path : paths)
    {
        EXPECT_FALSE(rig.plug->LoadProgramFile(path.c_str())) << path;
        // The same refusal with its reason: one line naming the file.
        std::string why;
        EXPECT_FALSE(rig.plug->LoadProgramFile(path.c_str(), &why)) << path;
        EXPECT_NE(why.find(path.empty() ? "no name" : path), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_EQ(Values(*rig.plug), before) << path;
        EXPECT_EQ(rig.plug->Engine().mix, 0.5) << path;
        EXPECT_EQ(rig.plug->GetCurrentPresetIdx(), 9) << path;
        EXPECT_STREQ(rig.plug->PresetName(9), "DL Stereo Mashup") << path;
    }
    EXPECT_FALSE(rig.plug->LoadProgramFile(nullptr));
}

TEST(ProgramFile, FailedSaveKeepsTheOldFile)
{
    TempDir dir;
    const std::string target = dir / "keep.fxp";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteBytes(target, old);
    RenderRig rig;

    // A file-size limit below the file's 196 bytes makes the write fail part-way, whoever runs
    // the test (permissions would not stop root).
    struct sigaction ignore
    {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit limit{}, savedLimit{};
    getrlimit(RLIMIT_FSIZE, &savedLimit);
    limit = savedLimit;
    limit.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string why;
    const bool saved100 = rig.plug->SaveProgramFile(target.c_str(), &why);
    setrlimit(RLIMIT_FSIZE, &savedLimit);
    sigaction(SIGXFSZ, &saved, nullptr);

    EXPECT_FALSE(saved100);
    EXPECT_EQ(why, "cannot write " + target + ": " + std::strerror(EFBIG));
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(dir.Files().size(), 1u);

    // Nowhere to write, or a folder in the way: false, nothing touched, and the reason.
    EXPECT_FALSE(rig.plug->SaveProgramFile((dir / "no-such-folder/x.fxp").c_str()));
    EXPECT_FALSE(rig.plug->SaveProgramFile((dir / "no-such-folder/x.fxp").c_str(), &why));
    EXPECT_EQ(why, "cannot write " + dir / "no-such-folder/x.fxp" + ": " + std::strerror(ENOENT));
    std::filesystem::create_directory(dir / "folder.fxp");
    EXPECT_FALSE(rig.plug->SaveProgramFile((dir / "folder.fxp").c_str()));
    EXPECT_FALSE(rig.plug->SaveProgramFile((dir / "folder.fxp").c_str(), &why));
    EXPECT_EQ(why, "cannot write " + dir / "folder.fxp" + ": it is a folder");
    EXPECT_FALSE(rig.plug->SaveProgramFile((dir.path + "/").c_str()));
    EXPECT_FALSE(rig.plug->SaveProgramFile(""));
    EXPECT_EQ(dir.Files().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.fxp"));
}
