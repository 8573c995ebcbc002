#pragma once
// UTF-8 checks shared by the kit (names for files and the screen) and the cairo text layer.
#include <cstddef>
#include <string>

// The text with every byte that does not start a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF included) replaced by U+FFFD.
std::string ValidUtf8(const char* text, size_t length);

// The longest prefix of at most maxBytes bytes that does not end inside a character.
size_t Utf8PrefixLength(const char* text, size_t length, size_t maxBytes);
