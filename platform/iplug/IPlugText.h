#pragma once
// Text helpers of the kit: UTF-8 clean-up and cutting (platform/common/Utf8.h) for names that
// reach the screen and files, and the standard base64 decoding that factory presets are stored in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/common/Utf8.h"

// Standard base64 (A-Z, a-z, 0-9, '+', '/') into out; decoding stops at the first other
// character and never writes past outSize bytes. Returns the number of bytes written.
size_t DecodeBase64(const char* text, size_t length, uint8_t* out, size_t outSize);
