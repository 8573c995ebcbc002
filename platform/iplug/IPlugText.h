#pragma once
// Text helpers of the kit: UTF-8 clean-up and cutting for names that reach the screen and files,
// and the standard base64 decoding that factory presets are stored in.
#include <cstddef>
#include <cstdint>
#include <string>

// The text with every byte that does not start a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF included) replaced by U+FFFD.
std::string ValidUtf8(const char* text, size_t length);

// The longest prefix of at most maxBytes bytes that does not end inside a character.
size_t Utf8PrefixLength(const char* text, size_t length, size_t maxBytes);

// Standard base64 (A-Z, a-z, 0-9, '+', '/') into out; decoding stops at the first other
// character and never writes past outSize bytes. Returns the number of bytes written.
size_t DecodeBase64(const char* text, size_t length, uint8_t* out, size_t outSize);
