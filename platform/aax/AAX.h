#pragma once
// Basic types and result codes of the host interface, shared by every part of the AAX layer.
#include <cstdint>

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CFieldIndex = int32_t;

constexpr AAX_Result AAX_SUCCESS = 0;
constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_ID = -20001;
constexpr AAX_Result AAX_ERROR_INVALID_ARGUMENT = -20002;
constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
constexpr AAX_Result AAX_ERROR_UNIMPLEMENTED = -20006;
constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_INDEX = -20006;
constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_ID = -20007;

// A four-character code, first character in the most significant byte ('OvPl').
constexpr AAX_CTypeID AAX_FourCC(const char (&c)[5])
{
    return (AAX_CTypeID(uint8_t(c[0])) << 24) | (AAX_CTypeID(uint8_t(c[1])) << 16) | (AAX_CTypeID(uint8_t(c[2])) << 8) |
           AAX_CTypeID(uint8_t(c[3]));
}
