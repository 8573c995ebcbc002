#pragma once
// Program files ("fxp", the parameter form): 56 bytes of header and name, then one big-endian
// 32-bit float per parameter, its normalised value. The codec works on bytes only; the reader
// below it reads files, which are written by the output rules of every file
// (platform/common/OutputFile.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ProgramFile
{
constexpr size_t kMinimumSize = 20; // up to and including the plug-in identifier
constexpr size_t kNameOffset = 28;
constexpr size_t kNameLength = 28;
constexpr size_t kValuesOffset = 56; // also the smallest file that carries a name

// The version as the file holds it: 0x010203 (1.2.3) becomes 10203.
int32_t FileVersion(int vendorVersion);

// The bytes of a program file: magic "CcnK", size 0, form "FxCk", format 1, the plug-in's
// code and version, the value count, the name cut on a character boundary to at most 28 bytes
// (zero-padded, no terminator when it fills the field) and the values.
std::vector<uint8_t> Encode(int32_t uniqueID, int vendorVersion, const char* name, const float* values, int count);

struct Decoded
{
    bool hasName = false;       // the file reaches the end of the name field and the name is not empty
    std::string name;           // valid UTF-8
    std::vector<double> values; // as many as the file holds, at most the count asked for
};

// Checks a file's bytes: at least 20 bytes, "CcnK", format 1, this plug-in's code and the form
// "FxCk"; every value it holds must be finite. False refuses the whole file, with what is wrong
// in `why` when given ("too short for a program file (12 bytes)").
bool Decode(const uint8_t* data, size_t size, int32_t uniqueID, int maxValues, Decoded* out,
            std::string* why = nullptr);

// Reads at most maxBytes of a regular file. Anything else (a folder, a FIFO, a device) is
// refused without blocking. False with one line in `error` when given ("cannot read PATH: it
// is a folder").
bool ReadRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>* out, std::string* error = nullptr);
} // namespace ProgramFile
