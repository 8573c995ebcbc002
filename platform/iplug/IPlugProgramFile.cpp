/*
 * Builds and checks program files as bytes and reads a file's bytes from disk. Encode writes a
 * fixed header at the offsets below, then each float's bit pattern in big-endian order. Decode
 * checks in a fixed order (data present, not empty, magic, minimum size, format, plug-in code,
 * form), and only then reads the name and values into a local record that is handed out once every
 * value has passed. ReadRegularFile opens the path through OpenRegularFile and reads at most
 * maxBytes from it.
 */
#include "platform/iplug/IPlugProgramFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/common/InputFile.h"
#include "platform/iplug/IPlugText.h"

namespace ProgramFile
{
namespace
{
// Each header field is four bytes, so the count at 24 ends where the name field starts (28), and
// the 28-byte name ends at kValuesOffset (56).
constexpr size_t kMagicOffset = 0;
constexpr size_t kSizeOffset = 4;
constexpr size_t kFormOffset = 8;
constexpr size_t kFormatVersionOffset = 12;
constexpr size_t kIdOffset = 16;
constexpr size_t kVersionOffset = 20;
constexpr size_t kCountOffset = 24;

void PutBigEndian(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

uint32_t GetBigEndian(const uint8_t* at)
{
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

void PutTag(uint8_t* at, const char (&tag)[5])
{
    std::memcpy(at, tag, 4);
}

bool HasTag(const uint8_t* at, const char (&tag)[5])
{
    return std::memcmp(at, tag, 4) == 0;
}

// A four-character code as text: 'OvPl', or its number when it is not printable.
std::string CodeText(uint32_t code)
{
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<unsigned char>(code >> shift);
        // A single unprintable byte switches the whole code to hex: the code 1 prints as
        // 0x00000001, not as part text and part number.
        if (c < 0x20 || c > 0x7E)
        {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
            return hex;
        }
        text += static_cast<char>(c);
    }
    return text + "'";
}

} // namespace

int32_t FileVersion(int vendorVersion)
{
    // The 0x7FFF mask keeps the result positive: 0x020A05 gives 2*10000 + 10*100 + 5 = 21005.
    const int major = (vendorVersion >> 16) & 0x7FFF;
    const int minor = (vendorVersion >> 8) & 0xFF;
    const int bugfix = vendorVersion & 0xFF;
    return major * 10000 + minor * 100 + bugfix;
}

std::vector<uint8_t> Encode(int32_t uniqueID, int vendorVersion, const char* name, const float* values, int count)
{
    // A count of zero or less writes the header alone (56 bytes). The zero-filled buffer leaves
    // the size field at 0 and pads the name.
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0u;
    std::vector<uint8_t> bytes(kValuesOffset + 4 * n, 0);
    uint8_t* b = bytes.data();
    PutTag(b + kMagicOffset, "CcnK");
    PutBigEndian(b + kSizeOffset, 0);
    PutTag(b + kFormOffset, "FxCk");
    PutBigEndian(b + kFormatVersionOffset, 1);
    PutBigEndian(b + kIdOffset, static_cast<uint32_t>(uniqueID));
    PutBigEndian(b + kVersionOffset, static_cast<uint32_t>(FileVersion(vendorVersion)));
    PutBigEndian(b + kCountOffset, static_cast<uint32_t>(n));
    if (name)
        std::memcpy(b + kNameOffset, name, Utf8PrefixLength(name, std::strlen(name), kNameLength));
    for (size_t i = 0; i < n; ++i)
    {
        uint32_t bits = 0;
        // The float's raw bits are copied into an integer so that PutBigEndian can store them in
        // file order on any machine.
        std::memcpy(&bits, &values[i], 4);
        PutBigEndian(b + kValuesOffset + 4 * i, bits);
    }
    return bytes;
}

bool Decode(const uint8_t* data, size_t size, int32_t uniqueID, int maxValues, Decoded* out, std::string* why)
{
    const auto refuse = [why](const std::string& reason)
    {
        if (why)
            *why = reason;
        return false;
    };
    if (!out || (!data && size > 0))
        return refuse("no data");
    if (size == 0)
        return refuse("not a program file of this plug-in (it is empty)");
    // The magic is checked before the minimum size, so a short file that does not start with
    // "CcnK" gets that reason. A 12-byte file that does start with it gets "too short (12 bytes)".
    if (size < 4 || !HasTag(data + kMagicOffset, "CcnK"))
        return refuse("not a program file of this plug-in (it does not start with \"CcnK\")");
    if (size < kMinimumSize)
        return refuse("too short for a program file (" + std::to_string(size) + " bytes)");
    // Every field read from here to the form check ends by byte 20, which kMinimumSize guarantees.
    if (const uint32_t format = GetBigEndian(data + kFormatVersionOffset); format != 1)
        return refuse("not a program file of this plug-in (format version " + std::to_string(format) + ", not 1)");
    if (GetBigEndian(data + kIdOffset) != static_cast<uint32_t>(uniqueID))
        return refuse("not a program file of this plug-in (it belongs to the plug-in " +
                      CodeText(GetBigEndian(data + kIdOffset)) + ")");
    if (!HasTag(data + kFormOffset, "FxCk"))
        return refuse(HasTag(data + kFormOffset, "FPCh")
                          ? "a program file in chunk form, which this plug-in neither writes nor reads"
                          : "not a program file of this plug-in (its form is neither \"FxCk\" nor \"FPCh\")");

    Decoded d;
    // A file of 20 to 55 bytes passes with no name and no values.
    if (size >= kValuesOffset)
    {
        const auto* field = reinterpret_cast<const char*>(data + kNameOffset);
        const void* zero = std::memchr(field, 0, kNameLength);
        const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : kNameLength;
        d.name = ValidUtf8(field, length);
        d.hasName = !d.name.empty();
    }
    // Only whole values count and the stored count field is never read: a 66-byte file holds (66 -
    // 56) / 4 = 2 values, and the 2 trailing bytes are ignored.
    const size_t available = size > kValuesOffset ? (size - kValuesOffset) / 4 : 0;
    const size_t n = std::min(available, maxValues > 0 ? static_cast<size_t>(maxValues) : 0u);
    d.values.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        const uint32_t bits = GetBigEndian(data + kValuesOffset + 4 * i);
        float v = 0.0f;
        std::memcpy(&v, &bits, 4);
        // One non-finite value refuses the whole file; *out is assigned only after the loop, so it
        // is left unchanged.
        if (!std::isfinite(v))
            return refuse("not a program file of this plug-in (value " + std::to_string(i + 1) +
                          " is not a finite number)");
        d.values.push_back(static_cast<double>(v));
    }
    *out = std::move(d);
    return true;
}

bool ReadRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>* out, std::string* error)
{
    // The prefix is built before the null check so that every refusal after it names the path.
    const std::string prefix = std::string("cannot read ") + (path ? path : "") + ": ";
    const auto refuse = [&](const std::string& reason)
    {
        if (error)
            *error = prefix + reason;
        return false;
    };
    if (!path || !*path || !out)
    {
        if (error)
            *error = "cannot read a program file with no name";
        return false;
    }
    std::string why;
    const int fd = OpenRegularFile(path, &why);
    if (fd < 0)
        return refuse(why);
    // A file longer than maxBytes is read only up to maxBytes, with no error; the buffer is shrunk
    // to the bytes actually read.
    std::vector<uint8_t> bytes(maxBytes);
    size_t got = 0;
    int readError = 0;
    while (got < maxBytes)
    {
        const ssize_t r = ::read(fd, bytes.data() + got, maxBytes - got);
        // A read interrupted by a signal is retried. A return of 0 is end of file.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
        {
            readError = errno;
            break;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    if (readError != 0)
        return refuse(std::strerror(readError));
    bytes.resize(got);
    *out = std::move(bytes);
    return true;
}
} // namespace ProgramFile
