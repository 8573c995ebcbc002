#pragma once
// A walk over an audio file's chunk structure before the audio-file library parses it.
//
// The library loops for ever on some damaged RIFF metadata (a LIST chunk whose inner sizes read
// as negative). The host needs none of the metadata, only the format and the samples, so the walk
// lists every top-level chunk of a RIFF, RIFX or RF64 file other than those, and the reader shows
// them to the library as "JUNK", which it skips by its size without looking inside. The walk
// also finds audio data that ends before its header says. Its time is bounded by the file's size.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ovelle {

struct ContainerReport {
    // The audio data's length as its header declares it and as the file holds it, in bytes;
    // -1 when the container is not one this walk knows.
    int64_t declaredDataBytes = -1;
    int64_t presentDataBytes = -1;
    // Offsets of chunk identifiers to show as "JUNK", in increasing order.
    std::vector<int64_t> hiddenChunks;
};

// Reads up to `count` bytes at `offset`; returns how many it read (fewer only at the end).
using ByteReader = std::function<int64_t(int64_t offset, void* buffer, int64_t count)>;

// Knows RIFF and RIFX WAVE, RF64 and AIFF/AIFC; any other file passes unexamined.
ContainerReport CheckContainer(const ByteReader& read, int64_t fileSize);

// Overwrites the identifiers of hidden chunks that fall in `buffer`, which holds the file's
// bytes from `offset` on.
void HideChunks(const ContainerReport& report, int64_t offset, void* buffer, int64_t count);

} // namespace ovelle
