/*
 * Checks, cuts, counts and encodes UTF-8 by looking only at the bit patterns of lead and
 * continuation bytes. ValidUtf8 walks the input with SequenceLength, copies each well-formed
 * sequence and replaces a bad byte with U+FFFD, then tries again at the next byte. The cutting,
 * counting and dropping helpers assume valid text and only tell continuation bytes (10xxxxxx) from
 * the rest. No state is kept between calls.
 */
#include "platform/common/Utf8.h"

#include <algorithm>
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
    // Lead bytes 0xC0, 0xC1 and 0xF5 upward are left out, because they could only start overlong
    // forms or values above U+10FFFF.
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
    // Smallest value each length may carry, so overlong forms fail: E0 80 80 decodes to 0, which
    // is below 0x800.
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
            // Only one byte is replaced, so E2 82 followed by 'A' gives two replacements and then
            // 'A'.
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
    // text[maxBytes] is the first byte left out and exists because length > maxBytes. For C3 A9
    // with maxBytes 1 it is A9, so the cut backs off to 0.
    size_t cut = maxBytes;
    // Back off over continuation bytes: the cut then falls before the character they belong to.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    return cut;
}

std::string CutUtf8(const std::string& text, size_t maxBytes)
{
    return text.substr(0, Utf8PrefixLength(text.data(), text.size(), maxBytes));
}

std::string FirstUtf8Characters(const std::string& text, size_t count)
{
    size_t end = 0;
    // Up to the lead byte of the first character past the count.
    while (end < text.size() && (count > 0 || (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80))
    {
        // Only lead bytes use up the count. For "aé" with count 2, C3 takes the last one, and A9
        // is still taken by the continuation test.
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80)
            --count;
        ++end;
    }
    return text.substr(0, end);
}

size_t CountUtf8Characters(const std::string& text)
{
    return size_t(
        std::count_if(text.begin(), text.end(), [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }));
}

void AppendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80)
    {
        text += static_cast<char>(c);
        return;
    }
    // For U+20AC this gives 2 continuation bytes and lead E0 | 0x2 = E2, followed by 82 and AC.
    const int continuing = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    const unsigned lead = continuing == 1 ? 0xC0 : continuing == 2 ? 0xE0 : 0xF0;
    text += static_cast<char>(lead | (c >> (6 * continuing)));
    for (int k = continuing - 1; k >= 0; --k)
        text += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
}

void DropCutUtf8Character(std::string& text)
{
    size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // A lead byte that announces more bytes than remain is dropped with its tail, so 'a' E2 82
    // becomes "a". A complete character stays.
    if (text.size() - (start - 1) < length)
        text.resize(start - 1);
}
