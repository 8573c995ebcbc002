#include "host/ContainerCheck.h"

#include <algorithm>
#include <cstring>

namespace ovelle {

namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

uint64_t Le64(const uint8_t* p)
{
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

struct Walker {
    const ByteReader& read;
    int64_t fileSize;
    bool bigEndian;

    // The chunk header at `at`: identifier and size. False when fewer than 8 bytes are there.
    bool Header(int64_t at, char id[5], uint64_t* size) const
    {
        uint8_t h[8];
        if (at < 0 || at > fileSize - 8 || read(at, h, 8) != 8) return false;
        std::memcpy(id, h, 4);
        id[4] = '\0';
        *size = bigEndian ? Be32(h + 4) : Le32(h + 4);
        return true;
    }

};

ContainerReport CheckRiff(const ByteReader& read, int64_t fileSize, bool bigEndian, bool rf64)
{
    ContainerReport r;
    Walker w{read, fileSize, bigEndian};
    uint64_t rf64DataSize = 0;
    // Chunks follow the 12-byte RIFF header; at most fileSize / 8 of them.
    for (int64_t at = 12; at <= fileSize - 8;) {
        char id[5];
        uint64_t size = 0;
        if (!w.Header(at, id, &size)) break;
        if (rf64 && std::strcmp(id, "ds64") == 0 && size >= 24) {
            uint8_t d[24];
            if (read(at + 8, d, 24) == 24) rf64DataSize = Le64(d + 8);
        }
        const int64_t bodyStart = at + 8;
        const int64_t available = fileSize - bodyStart;
        if (std::strcmp(id, "data") == 0) {
            const uint64_t declared = rf64 && size == 0xffffffffu ? rf64DataSize : size;
            r.declaredDataBytes = int64_t(declared > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : declared);
            r.presentDataBytes = declared > uint64_t(available) ? available : int64_t(declared);
            if (declared > uint64_t(available)) break;
        }
        // What the samples need; the rest is metadata the library would parse for nothing.
        const bool needed = std::strcmp(id, "fmt ") == 0 || std::strcmp(id, "data") == 0 ||
                            std::strcmp(id, "fact") == 0 || std::strcmp(id, "ds64") == 0 ||
                            std::strcmp(id, "JUNK") == 0;
        if (!needed) r.hiddenChunks.push_back(at);
        if (size > uint64_t(available)) break;
        at = bodyStart + int64_t(size) + int64_t(size & 1);
    }
    return r;
}

ContainerReport CheckAiff(const ByteReader& read, int64_t fileSize)
{
    ContainerReport r;
    Walker w{read, fileSize, true};
    for (int64_t at = 12; at <= fileSize - 8;) {
        char id[5];
        uint64_t size = 0;
        if (!w.Header(at, id, &size)) break;
        const int64_t bodyStart = at + 8;
        const int64_t available = fileSize - bodyStart;
        if (std::strcmp(id, "SSND") == 0 && size >= 8) {
            // Offset and block size come before the samples.
            r.declaredDataBytes = int64_t(size) - 8;
            r.presentDataBytes = size > uint64_t(available) ? (available > 8 ? available - 8 : 0) : int64_t(size) - 8;
        }
        if (size > uint64_t(available)) break;
        at = bodyStart + int64_t(size) + int64_t(size & 1);
    }
    return r;
}

} // namespace

void HideChunks(const ContainerReport& report, int64_t offset, void* buffer, int64_t count)
{
    static constexpr char kJunk[4] = {'J', 'U', 'N', 'K'};
    const auto& hidden = report.hiddenChunks;
    // The first identifier that may reach into the buffer.
    auto it = std::lower_bound(hidden.begin(), hidden.end(), offset - 3);
    auto* bytes = static_cast<char*>(buffer);
    for (; it != hidden.end() && *it < offset + count; ++it)
        for (int64_t k = 0; k < 4; ++k) {
            const int64_t at = *it + k - offset;
            if (at >= 0 && at < count) bytes[at] = kJunk[k];
        }
}

ContainerReport CheckContainer(const ByteReader& read, int64_t fileSize)
{
    uint8_t head[12];
    if (fileSize < 12 || read(0, head, 12) != 12) return {};
    const bool wave = std::memcmp(head + 8, "WAVE", 4) == 0;
    if (wave && std::memcmp(head, "RIFF", 4) == 0) return CheckRiff(read, fileSize, false, false);
    if (wave && std::memcmp(head, "RIFX", 4) == 0) return CheckRiff(read, fileSize, true, false);
    if (wave && std::memcmp(head, "RF64", 4) == 0) return CheckRiff(read, fileSize, false, true);
    if (std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return CheckAiff(read, fileSize);
    return {};
}

} // namespace ovelle
