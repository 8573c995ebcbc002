/*
 * Decodes standard base64 into bytes by shifting six bits into a buffer per digit and writing a
 * byte out whenever eight or more bits are held.
 */
#include "platform/iplug/IPlugText.h"

namespace
{
int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

size_t DecodeBase64(const char* text, size_t length, uint8_t* out, size_t outSize)
{
    size_t written = 0;
    uint32_t bits = 0;
    int nBits = 0;
    for (size_t i = 0; i < length && written < outSize; ++i)
    {
        const int d = Base64Digit(text[i]);
        if (d < 0)
            break;
        bits = (bits << 6) | static_cast<uint32_t>(d);
        nBits += 6;
        if (nBits >= 8)
        {
            nBits -= 8;
            // Example "TWE": 19, then 19*64+22 = 1238 with 12 bits writes 1238>>4 = 77 and keeps
            // 6; then 6*64+4 = 388 writes 388>>2 = 97.
            out[written++] = static_cast<uint8_t>(bits >> nBits);
            bits &= (1u << nBits) - 1u;
        }
    }
    return written;
}
