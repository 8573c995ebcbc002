// Audio-file bytes -> the host command's reader. Every input must end (the runner's per-input
// time limit catches loops), and an accepted file must have channels, a usable sample rate and
// a sane frame count, and read without the reader going wrong.
#include "host/AudioFile.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The Vorbis decoder under the audio-file library leaks on some damaged Ogg streams; that is its
// own, once per file, and not what this target looks for.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbis\nleak:libogg\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ovelle::AudioReader reader;
    std::string error;
    if (!reader.OpenMemory("input", data, size, &error))
    {
        FUZZ_CHECK(error.rfind("cannot read input: ", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(reader.Channels() > 0);
    FUZZ_CHECK(reader.SampleRate() >= ovelle::kMinSampleRate && reader.SampleRate() <= ovelle::kMaxSampleRate);
    FUZZ_CHECK(reader.Frames() >= 0 && reader.MissingFrames() >= 0);
    // A few blocks are enough to exercise the decoders; a long file is not read to its end.
    constexpr int64_t kBlock = 1024;
    if (reader.Channels() > 1024)
        return 0;
    std::vector<float> buffer(size_t(kBlock) * size_t(reader.Channels()));
    for (int block = 0; block < 64; ++block)
    {
        const int64_t got = reader.Read(buffer.data(), kBlock);
        FUZZ_CHECK(got >= -1 && got <= kBlock);
        if (got <= 0)
            break;
    }
    return 0;
}
