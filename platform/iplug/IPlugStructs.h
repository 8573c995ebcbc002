#pragma once
// Small records the plug-in base shares with the plug-in: the byte chunk of the state,
// the host transport record and the codes saying who changed a parameter.
#include <cstdint>
#include <cstring>
#include <vector>

// Who made a parameter change; carried by every run of the parameter-change handler.
enum ParamChangeSource
{
    kChangeByHost = 1,
    kChangeByStateRestore = 2,
    kChangeByEditor = 3,
    kChangeByLink = 4,
};

// Host transport, refilled from the host at the start of every block.
struct TransportInfo
{
    double tempo = 120.0;
    double samplePosition = -1.0;
    double quarterNotePosition = -1.0;
    double lastBarPosition = -1.0; // not filled by the AAX wrapper
    double loopStart = -1.0;
    double loopEnd = -1.0;
    int32_t meterNumerator = 4;
    int32_t meterDenominator = 4;
    bool playing = false;
    bool looping = false;
};

// A growable block of bytes; numbers are stored little-endian whatever the machine.
class ByteChunk
{
public:
    int Size() const { return static_cast<int>(mBytes.size()); }
    const uint8_t* GetBytes() const { return mBytes.data(); }
    uint8_t* GetBytes() { return mBytes.data(); }
    void Clear() { mBytes.clear(); }
    void Resize(int size) { mBytes.resize(size > 0 ? static_cast<size_t>(size) : 0u); }

    void PutBytes(const void* data, int size)
    {
        if (size <= 0)
            return;
        const size_t at = mBytes.size();
        mBytes.resize(at + static_cast<size_t>(size));
        std::memcpy(mBytes.data() + at, data, static_cast<size_t>(size));
    }

    void PutInt32(int32_t v) { PutLittleEndian(static_cast<uint32_t>(v), 4); }

    void PutDouble(double v)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        PutLittleEndian(bits, 8);
    }

    // Reads at startPos; returns the position after the value, or -1 when the data end early.
    int GetInt32(int32_t* out, int startPos) const
    {
        uint64_t bits = 0;
        const int next = GetLittleEndian(&bits, 4, startPos);
        if (next >= 0)
            *out = static_cast<int32_t>(static_cast<uint32_t>(bits));
        return next;
    }

    int GetDouble(double* out, int startPos) const
    {
        uint64_t bits = 0;
        const int next = GetLittleEndian(&bits, 8, startPos);
        if (next >= 0)
            std::memcpy(out, &bits, sizeof bits);
        return next;
    }

private:
    void PutLittleEndian(uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            mBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    int GetLittleEndian(uint64_t* out, int bytes, int startPos) const
    {
        if (startPos < 0 || static_cast<int64_t>(startPos) + bytes > static_cast<int64_t>(mBytes.size()))
            return -1;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(mBytes[static_cast<size_t>(startPos + i)]) << (8 * i);
        *out = v;
        return startPos + bytes;
    }

    std::vector<uint8_t> mBytes;
};
