// Audio-file bytes -> the host command's reader. Every input must end (the runner's per-input
// time limit catches loops), and an accepted file must have channels, a usable sample rate and
// a sane frame count, and read without the reader going wrong.
#include "host/AudioFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ovelle::AudioReader reader;
    std::string error;
    if (!reader.OpenMemory("input", data, size, &error)) {
        if (error.rfind("cannot read input: ", 0) != 0) std::abort();
        return 0;
    }
    if (reader.Channels() <= 0 || reader.SampleRate() < ovelle::kMinSampleRate ||
        reader.SampleRate() > ovelle::kMaxSampleRate || reader.Frames() < 0 || reader.MissingFrames() < 0)
        std::abort();
    // A few blocks are enough to exercise the decoders; a long file is not read to its end.
    constexpr int64_t kBlock = 1024;
    if (reader.Channels() > 1024) return 0;
    std::vector<float> buffer(size_t(kBlock) * size_t(reader.Channels()));
    for (int block = 0; block < 64; ++block) {
        const int64_t got = reader.Read(buffer.data(), kBlock);
        if (got < -1 || got > kBlock) std::abort();
        if (got <= 0) break;
    }
    return 0;
}
