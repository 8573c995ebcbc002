#include "platform/iplug/IPlugProgramFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/iplug/IPlugText.h"

namespace ProgramFile
{
namespace
{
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
} // namespace

int32_t FileVersion(int vendorVersion)
{
    const int major = (vendorVersion >> 16) & 0x7FFF;
    const int minor = (vendorVersion >> 8) & 0xFF;
    const int bugfix = vendorVersion & 0xFF;
    return major * 10000 + minor * 100 + bugfix;
}

std::vector<uint8_t> Encode(int32_t uniqueID, int vendorVersion, const char* name, const float* values, int count)
{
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
        std::memcpy(&bits, &values[i], 4);
        PutBigEndian(b + kValuesOffset + 4 * i, bits);
    }
    return bytes;
}

bool Decode(const uint8_t* data, size_t size, int32_t uniqueID, int maxValues, Decoded* out)
{
    if (!data || !out || size < kMinimumSize)
        return false;
    if (!HasTag(data + kMagicOffset, "CcnK") || GetBigEndian(data + kFormatVersionOffset) != 1 ||
        GetBigEndian(data + kIdOffset) != static_cast<uint32_t>(uniqueID) || !HasTag(data + kFormOffset, "FxCk"))
        return false;

    Decoded d;
    if (size >= kValuesOffset)
    {
        const auto* field = reinterpret_cast<const char*>(data + kNameOffset);
        const void* zero = std::memchr(field, 0, kNameLength);
        const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : kNameLength;
        d.name = ValidUtf8(field, length);
        d.hasName = !d.name.empty();
    }
    const size_t available = size > kValuesOffset ? (size - kValuesOffset) / 4 : 0;
    const size_t n = std::min(available, maxValues > 0 ? static_cast<size_t>(maxValues) : 0u);
    d.values.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        const uint32_t bits = GetBigEndian(data + kValuesOffset + 4 * i);
        float v = 0.0f;
        std::memcpy(&v, &bits, 4);
        if (!std::isfinite(v))
            return false;
        d.values.push_back(static_cast<double>(v));
    }
    *out = std::move(d);
    return true;
}

bool ReadRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>* out)
{
    if (!path || !*path || !out)
        return false;
    // Non-blocking open: a FIFO without a writer must not hold the caller here.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<uint8_t> bytes;
    if (ok)
    {
        bytes.resize(maxBytes);
        size_t got = 0;
        while (got < maxBytes)
        {
            const ssize_t r = ::read(fd, bytes.data() + got, maxBytes - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
            {
                ok = false;
                break;
            }
            if (r == 0)
                break;
            got += static_cast<size_t>(r);
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (ok)
        *out = std::move(bytes);
    return ok;
}

bool ReplaceFile(const char* path, const uint8_t* data, size_t size)
{
    if (!path || !*path)
        return false;
    const std::string target = path;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty())
        return false;

    static std::atomic<unsigned> serial{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), serial++);
        temp = folder + "/." + base + suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = true;
    size_t done = 0;
    while (ok && done < size)
    {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            ok = false;
        else
            done += static_cast<size_t>(w);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}
} // namespace ProgramFile
