#include "platform/common/Utf8.h"

#include <cstdint>

namespace
{
// Length of the well-formed sequence at p (at most n bytes available), 0 when there is none.
size_t SequenceLength(const unsigned char* p, size_t n)
{
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    size_t len = 0;
    uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF)
    {
        len = 2;
        cp = b & 0x1Fu;
    }
    else if (b >= 0xE0 && b <= 0xEF)
    {
        len = 3;
        cp = b & 0x0Fu;
    }
    else if (b >= 0xF0 && b <= 0xF4)
    {
        len = 4;
        cp = b & 0x07u;
    }
    else
    {
        return 0;
    }
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; ++i)
    {
        if ((p[i] & 0xC0u) != 0x80u)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}
} // namespace

std::string ValidUtf8(const char* text, size_t length)
{
    std::string out;
    if (!text)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    out.reserve(length);
    size_t i = 0;
    while (i < length)
    {
        const size_t len = SequenceLength(p + i, length - i);
        if (len == 0)
        {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text + i, len);
        i += len;
    }
    return out;
}

size_t Utf8PrefixLength(const char* text, size_t length, size_t maxBytes)
{
    if (length <= maxBytes)
        return length;
    size_t cut = maxBytes;
    // Back off over continuation bytes: the cut then falls before the character they belong to.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    return cut;
}
