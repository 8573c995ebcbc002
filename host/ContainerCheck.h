#pragma once
// A walk over an audio file's chunk structure before the audio-file library parses it.
// The library loops forever on some damaged RIFF metadata (a LIST chunk whose inner chunks run
// past it); such files are refused here, in time bounded by the file's size. The walk also
// finds audio data that ends before its header says.
#include <cstdint>
#include <functional>
#include <string>

namespace ovelle {

struct ContainerReport {
    bool refused = false;
    std::string reason; // plain words, when refused
    // The audio data's length as its header declares it and as the file holds it, in bytes;
    // -1 when the container is not one this walk knows.
    int64_t declaredDataBytes = -1;
    int64_t presentDataBytes = -1;
};

// Reads up to `count` bytes at `offset`; returns how many it read (fewer only at the end).
using ByteReader = std::function<int64_t(int64_t offset, void* buffer, int64_t count)>;

// Knows RIFF and RIFX WAVE, RF64 and AIFF/AIFC; any other file passes unexamined.
ContainerReport CheckContainer(const ByteReader& read, int64_t fileSize);

} // namespace ovelle
