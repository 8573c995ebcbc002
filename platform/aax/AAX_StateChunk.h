#pragma once
// The host's state chunk record: the byte size of the data (int32) at offset 0, the chunk
// identifier (a four-character code) at offset 20 and the data from offset 56. The host hands
// a record over as bytes together with the length it allocated for it; fields are read and
// written byte-wise, so a record needs no particular alignment.
#include <cstdint>
#include <cstring>

#include "platform/aax/AAX.h"

constexpr uint32_t AAX_kChunkSizeOffset = 0;
constexpr uint32_t AAX_kChunkIdOffset = 20;
constexpr uint32_t AAX_kChunkDataOffset = 56;

inline int32_t AAX_ChunkDataSize(const void* record)
{
    int32_t size = 0;
    std::memcpy(&size, static_cast<const uint8_t*>(record) + AAX_kChunkSizeOffset, sizeof size);
    return size;
}

inline void AAX_SetChunkDataSize(void* record, int32_t size)
{
    std::memcpy(static_cast<uint8_t*>(record) + AAX_kChunkSizeOffset, &size, sizeof size);
}

inline AAX_CTypeID AAX_ChunkId(const void* record)
{
    AAX_CTypeID id = 0;
    std::memcpy(&id, static_cast<const uint8_t*>(record) + AAX_kChunkIdOffset, sizeof id);
    return id;
}

inline void AAX_SetChunkId(void* record, AAX_CTypeID id)
{
    std::memcpy(static_cast<uint8_t*>(record) + AAX_kChunkIdOffset, &id, sizeof id);
}

inline uint8_t* AAX_ChunkData(void* record)
{
    return static_cast<uint8_t*>(record) + AAX_kChunkDataOffset;
}

inline const uint8_t* AAX_ChunkData(const void* record)
{
    return static_cast<const uint8_t*>(record) + AAX_kChunkDataOffset;
}
