#pragma once
// A walk over an audio file's chunk structure before the audio-file library parses it.
//
// The library loops for ever on some damaged RIFF metadata (inner sizes that read as negative,
// reached even past chunks whose sizes run off the file). The host needs none of the metadata,
// only the format and the samples, so for a RIFF, RIFX or RF64 file the walk builds a minimal
// header of the chunks those need (ds64, fmt, fact, data) and the reader shows the library that
// header followed by the file's samples: no other chunk is ever parsed. The walk also finds
// audio data that ends before its header says. Its time is bounded by the file's size.
#include <cstdint>
#include <functional>
#include <string>

namespace ovelle
{

struct ContainerReport
{
    bool refused = false;
    std::string reason; // plain words, when refused
    // The audio data's length as its header declares it and as the file holds it, in bytes;
    // -1 when the container is not one this walk knows.
    int64_t declaredDataBytes = -1;
    int64_t presentDataBytes = -1;
    // When not empty, the file to show the library is this header followed by the
    // presentDataBytes bytes at dataOffset.
    std::string header;
    int64_t dataOffset = 0;
};

// Reads up to `count` bytes at `offset`; returns how many it read (fewer only at the end).
using ByteReader = std::function<int64_t(int64_t offset, void* buffer, int64_t count)>;

// Knows RIFF and RIFX WAVE, RF64 and AIFF/AIFC; any other file passes unexamined.
ContainerReport CheckContainer(const ByteReader& read, int64_t fileSize);

} // namespace ovelle
