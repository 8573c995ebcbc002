/*
 * Walks the chunk lists of RIFF, RIFX or RF64 WAVE files and of AIFF/AIFC files through a
 * caller-supplied byte reader, reading chunk sizes and copying chunks, but not parsing chunk
 * contents beyond the ds64 data size. CheckContainer recognises the container from its first 12
 * bytes and dispatches. CheckRiff copies the first ds64, fmt and fact chunks whole, finds the
 * first data chunk, and builds a fresh header from only those, with the outer size recomputed from
 * the bytes present. CheckAiff only measures the SSND chunk and builds no header. Walker carries
 * the reader, file size and byte order the walks share; each step moves forward at least 8 bytes.
 */
#include "host/ContainerCheck.h"

#include <algorithm>
#include <cstring>

namespace ovelle
{

namespace
{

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

struct Walker
{
    const ByteReader& read;
    int64_t fileSize;
    bool bigEndian;

    // The chunk header at `at`: identifier and size. False when fewer than 8 bytes are there.
    bool Header(int64_t at, char id[5], uint64_t* size) const
    {
        uint8_t h[8];
        // The bound is written as at > fileSize - 8, so it cannot overflow.
        if (at < 0 || at > fileSize - 8 || read(at, h, 8) != 8)
            return false;
        std::memcpy(id, h, 4);
        id[4] = '\0';
        *size = bigEndian ? Be32(h + 4) : Le32(h + 4);
        return true;
    }

    // Whether a chunk identifier of printable characters starts at `at`.
    bool Plausible(int64_t at) const
    {
        uint8_t id[4];
        if (at < 0 || at > fileSize - 4 || read(at, id, 4) != 4)
            return false;
        // An identifier must be printable ASCII, 32 to 126.
        for (const uint8_t c : id)
            if (c < 32 || c > 126)
                return false;
        return true;
    }
};

void PutSize(std::string* s, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        *s += char((v >> (bigEndian ? 24 - 8 * i : 8 * i)) & 0xff);
}

ContainerReport CheckRiff(const ByteReader& read, int64_t fileSize, const uint8_t head[12], bool bigEndian, bool rf64)
{
    // Larger format, fact or ds64 chunks than this are not sound files.
    constexpr uint64_t kMaxSmallChunk = 4096;
    ContainerReport r;
    Walker w{read, fileSize, bigEndian};
    uint64_t rf64DataSize = 0;
    std::string small[3]; // ds64, fmt, fact: each chunk whole, with its pad byte
    bool haveData = false;
    uint32_t dataSizeField = 0;
    // Chunks follow the 12-byte RIFF header; at most fileSize / 8 of them.
    for (int64_t at = 12; at <= fileSize - 8;)
    {
        char id[5];
        uint64_t size = 0;
        if (!w.Header(at, id, &size))
            break;
        const int64_t bodyStart = at + 8;
        const int64_t available = fileSize - bodyStart;
        const int slot = std::strcmp(id, "ds64") == 0   ? 0
                         : std::strcmp(id, "fmt ") == 0 ? 1
                         : std::strcmp(id, "fact") == 0 ? 2
                                                        : -1;
        // Only the first of each is kept; later duplicates are skipped like any other chunk.
        if (slot >= 0 && small[slot].empty())
        {
            // An oversized or truncated small chunk refuses the whole file rather than be copied
            // in part.
            if (size > kMaxSmallChunk || size > uint64_t(available))
            {
                r.refused = true;
                r.reason = "its header is damaged: the \"" + std::string(id) + "\" chunk at byte " +
                           std::to_string(at) + " is " + std::to_string(size) + " bytes long";
                return r;
            }
            // The pad byte is kept as zero, so the chunks stay even-aligned when joined.
            small[slot].resize(size_t(8 + size + (size & 1)), '\0');
            read(at, small[slot].data(), int64_t(8 + size));
            // In ds64 the data size is the 64-bit value after the 8-byte header and the 8-byte
            // RIFF size.
            if (slot == 0 && size >= 24)
                rf64DataSize = Le64(reinterpret_cast<const uint8_t*>(small[0].data()) + 16);
        }
        if (std::strcmp(id, "data") == 0 && !haveData)
        {
            haveData = true;
            dataSizeField = uint32_t(size);
            // In RF64 a size field of 0xffffffff means the real size is the one in ds64.
            const uint64_t declared = rf64 && size == 0xffffffffu ? rf64DataSize : size;
            r.declaredDataBytes = int64_t(declared > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : declared);
            // Present bytes are the declared bytes cut to what the file holds after the chunk
            // header.
            r.presentDataBytes = declared > uint64_t(available) ? available : int64_t(declared);
            r.dataOffset = bodyStart;
            // Chunks after the data are never read.
            break;
        }
        if (size > uint64_t(available))
            break;
        at = bodyStart + int64_t(size) + int64_t(size & 1);
        // Some writers leave out the pad byte after an odd-sized chunk.
        if ((size & 1) && !w.Plausible(at) && w.Plausible(at - 1))
            --at;
    }
    // fmt and data are always needed, and ds64 as well for RF64.
    if (small[1].empty() || !haveData || (rf64 && small[0].empty()))
    {
        r.refused = true;
        r.reason = std::string("its header is damaged: it has no ") +
                   (small[1].empty() ? "\"fmt \""
                    : !haveData      ? "\"data\""
                                     : "\"ds64\"") +
                   " chunk";
        return r;
    }
    const std::string body = small[0] + small[1] + small[2];
    r.header.assign(reinterpret_cast<const char*>(head), 4);
    // The RIFF size counts "WAVE", the copied chunks, the 8-byte data header and the present
    // samples.
    const uint64_t riffSize = 4 + body.size() + 8 + uint64_t(r.presentDataBytes);
    PutSize(&r.header, rf64 ? 0xffffffffu : uint32_t(std::min<uint64_t>(riffSize, 0xffffffffu)), bigEndian);
    r.header += "WAVE" + body + "data";
    // The data size field keeps its declared value; the virtual file still ends after the present
    // bytes, and OpenSource counts the shortfall.
    PutSize(&r.header, dataSizeField, bigEndian);
    return r;
}

ContainerReport CheckAiff(const ByteReader& read, int64_t fileSize)
{
    ContainerReport r;
    Walker w{read, fileSize, true};
    for (int64_t at = 12; at <= fileSize - 8;)
    {
        char id[5];
        uint64_t size = 0;
        if (!w.Header(at, id, &size))
            break;
        const int64_t bodyStart = at + 8;
        const int64_t available = fileSize - bodyStart;
        // The first 8 bytes of SSND are its offset and block size, so a smaller chunk holds no
        // samples.
        if (std::strcmp(id, "SSND") == 0 && size >= 8)
        {
            // Offset and block size come before the samples.
            r.declaredDataBytes = int64_t(size) - 8;
            // Example: a size of 1000 with 100 bytes available declares 992 bytes and holds 92.
            r.presentDataBytes = size > uint64_t(available) ? (available > 8 ? available - 8 : 0) : int64_t(size) - 8;
        }
        if (size > uint64_t(available))
            break;
        at = bodyStart + int64_t(size) + int64_t(size & 1);
    }
    // No header is set, so the AIFF file is shown to the library as it is.
    return r;
}

} // namespace

ContainerReport CheckContainer(const ByteReader& read, int64_t fileSize)
{
    uint8_t head[12];
    // A file too short to identify gets the default report: not refused, sizes -1 and no header.
    if (fileSize < 12 || read(0, head, 12) != 12)
        return {};
    const bool wave = std::memcmp(head + 8, "WAVE", 4) == 0;
    if (wave && std::memcmp(head, "RIFF", 4) == 0)
        return CheckRiff(read, fileSize, head, false, false);
    if (wave && std::memcmp(head, "RIFX", 4) == 0)
        return CheckRiff(read, fileSize, head, true, false);
    if (wave && std::memcmp(head, "RF64", 4) == 0)
        return CheckRiff(read, fileSize, head, false, true);
    if (std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return CheckAiff(read, fileSize);
    return {};
}

} // namespace ovelle
