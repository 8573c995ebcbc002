// What ovelle-host does with input files that are broken, hostile or not files at all: every
// one ends in bounded time with an error naming the file, and nothing is written.
#include "tests/host/HostTestSupport.h"

#include "host/AudioFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

namespace
{

using namespace hosttest;

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

void Put32(std::string* s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *s += char((v >> (8 * i)) & 0xff);
}

// A 16-bit stereo WAV whose header claims `rate` and `declaredFrames`, holding `frames`.
std::string Wav(uint32_t rate, uint32_t frames, uint32_t declaredFrames)
{
    std::string s = "RIFF";
    Put32(&s, 36 + declaredFrames * 4);
    s += "WAVEfmt ";
    Put32(&s, 16);
    s += std::string("\x01\x00\x02\x00", 4);
    Put32(&s, rate);
    Put32(&s, rate * 4);
    s += std::string("\x04\x00\x10\x00", 4);
    s += "data";
    Put32(&s, declaredFrames * 4);
    for (uint32_t i = 0; i < frames * 2; ++i)
        s += i % 7 == 0 ? std::string("\x00\x10", 2) : std::string(2, '\0');
    return s;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A damaged RIFF file, 45 bytes, on which the audio-file library loops for ever in its open.
const std::string kLoopingWav =
    FromHex("52494646464bfc00574156454c495354666d742018010000000000004800fffff7ffffff0006000020746d7ace");

// A WAV header whose fact chunk is followed by a chunk that runs off the file, and behind it a LIST
// the library reaches anyway and loops on. Found by the fuzz target.
const std::string kLoopingBehindLongChunk = FromHex("52494646a806000057415645666d742028000000"
                                                    "feff0200401f000000fa0000080020001600ffff"
                                                    "ffb800000300000000001000800000aa00389b71"
                                                    "6661637400000000c8000000503b414b18000000"
                                                    "0100008d5741564500006d66000000003f010100"
                                                    "000000004c49535452007d40fefd0000f8ffffff"
                                                    "ffb80000");

struct BadInput
{
    const char* what;
    std::string name;
    std::string bytes; // written to DIR/name unless the row makes something else
    const char* message;
};

TEST(HostInput, BadInputsEndQuicklyWithAnErrorNamingTheFile)
{
    TempDir dir;
    // The same loop with the LIST chunk's own size inside the file.
    std::string looping2 = kLoopingWav;
    looping2.replace(16, 4, std::string("\x19\x00\x00\x00", 4));

    const BadInput rows[] = {
        {"library loop", "loop.wav", kLoopingWav, "its header is damaged: it has no \"fmt \" chunk"},
        {"library loop, LIST inside the file", "loop2.wav", looping2, "it has no \"fmt \" chunk"},
        {"library loop behind a chunk that runs off the file", "loop3.wav", kLoopingBehindLongChunk,
         "it has no \"data\" chunk"},
        {"format chunk past the end", "fmt.wav", Wav(48000, 100, 100).substr(0, 30), "the \"fmt \" chunk at byte 12"},
        {"150 MHz", "fast.wav", Wav(150000000, 2400, 2400), "150000000 Hz is outside 1 Hz to 768 kHz"},
        {"800 kHz", "fast2.wav", Wav(800000, 100, 100), "800000 Hz is outside"},
        {"0 Hz", "still.wav", Wav(0, 100, 100), "cannot read DIR/still.wav"},
        {"text", "text.wav", "not audio at all\n", "not an audio file in a format this program reads"},
        {"empty", "empty.wav", "", "cannot read DIR/empty.wav"},
        {"folder", "folder.wav", "", "it is a folder"},
        {"FIFO without a writer", "fifo.wav", "", "it is a FIFO, not a regular file"},
        {"device", "/dev/zero", "", "cannot read /dev/zero: it is a device, not a regular file"},
    };
    for (const BadInput& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string in = row.name[0] == '/' ? row.name : dir / row.name;
        if (row.name == "folder.wav")
            ASSERT_EQ(mkdir(in.c_str(), 0777), 0);
        else if (row.name == "fifo.wav")
            ASSERT_EQ(mkfifo(in.c_str(), 0666), 0);
        else if (row.name[0] != '/')
            WriteBytes(in, row.bytes);
        const CommandResult r = RunHost({"render", in, dir / "out.wav"});
        EXPECT_EQ(r.code, 1) << r.err;
        std::string message = row.message;
        for (size_t p; (p = message.find("DIR/")) != std::string::npos;)
            message.replace(p, 4, dir.path + "/");
        const std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_NE(first.find("ovelle-host: cannot read " + in + ": "), std::string::npos) << r.err;
        EXPECT_NE(first.find(message), std::string::npos) << r.err;
        const auto files = dir.Files();
        EXPECT_EQ(std::count(files.begin(), files.end(), "out.wav"), 0);
    }
}

// Metadata the audio-file library would loop on, in a file whose audio is sound: the metadata
// is never parsed, the audio renders.
TEST(HostInput, DamagedMetadataAroundSoundAudioIsIgnored)
{
    TempDir dir;
    // A LIST whose first inner size reads as -9.
    std::string list = "LIST";
    Put32(&list, 16);
    list += std::string("Y\0\0\0", 4);
    Put32(&list, 0xfffffff7u);
    list += std::string(8, '\0');
    const std::string wav = Wav(8000, 100, 100);
    const size_t dataAt = wav.find("data");
    // And an odd-sized chunk whose writer left out the pad byte.
    std::string odd = "LIST";
    Put32(&odd, 5);
    odd += "INFOx";
    for (std::string bytes : {wav.substr(0, dataAt) + list + wav.substr(dataAt), wav + list,
                              wav.substr(0, dataAt) + odd + wav.substr(dataAt)})
    {
        std::string riffSize;
        Put32(&riffSize, uint32_t(bytes.size() - 8));
        bytes.replace(4, 4, riffSize);
        WriteBytes(dir / "in.wav", bytes);
        const CommandResult r = RunHost({"render", dir / "in.wav", dir / "out.wav"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(ReadAudio(dir / "out.wav").Frames(), 100u);
    }
}

TEST(HostInput, TruncatedDataIsRenderedAsFarAsItGoesAndSaidSo)
{
    TempDir dir;
    WriteBytes(dir / "short.wav", Wav(48000, 4800, 9600));
    const CommandResult r = RunHost({"render", dir / "short.wav", dir / "out.wav"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + dir / "short.wav" +
                         " ends early: its header promises 4800 more frames than "
                         "the 4800 it holds"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadAudio(dir / "out.wav").Frames(), 4800u);

    // A whole file says nothing.
    WriteBytes(dir / "whole.wav", Wav(48000, 4800, 4800));
    const CommandResult whole = RunHost({"render", dir / "whole.wav", dir / "out.wav"});
    ASSERT_EQ(whole.code, 0) << whole.err;
    EXPECT_EQ(whole.err.find("warning"), std::string::npos) << whole.err;
}

// The reader the fuzz target drives reads from memory what the command reads from a file.
TEST(HostInput, ReaderFromMemoryAgreesWithTheFile)
{
    TempDir dir;
    WriteAudio(dir / "a.wav", TestSignal(2, 44100, 0.1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const std::string bytes = Slurp(dir / "a.wav");
    ovelle::AudioReader fromFile, fromMemory;
    std::string error;
    ASSERT_TRUE(fromFile.Open(dir / "a.wav", &error)) << error;
    ASSERT_TRUE(fromMemory.OpenMemory("a.wav", bytes.data(), bytes.size(), &error)) << error;
    EXPECT_EQ(fromMemory.Frames(), fromFile.Frames());
    std::vector<float> a(size_t(fromFile.Frames()) * 2), b(a.size());
    EXPECT_EQ(fromFile.Read(a.data(), fromFile.Frames()), fromFile.Frames());
    EXPECT_EQ(fromMemory.Read(b.data(), fromMemory.Frames()), fromMemory.Frames());
    EXPECT_EQ(a, b);
}

} // namespace
