#pragma once
// UTF-8 checks, cuts and counts shared by the kit (names for files and the screen, the text
// field), the controls and the cairo text layer.
#include <cstddef>
#include <string>

// The text with every byte that does not start a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF included) replaced by U+FFFD.
std::string ValidUtf8(const char* text, size_t length);

// The longest prefix of at most maxBytes bytes that does not end inside a character.
size_t Utf8PrefixLength(const char* text, size_t length, size_t maxBytes);

// At most maxBytes bytes of the text, cut on a character boundary.
std::string CutUtf8(const std::string& text, size_t maxBytes);

// The first `count` characters of valid UTF-8 text.
std::string FirstUtf8Characters(const std::string& text, size_t count);

// Characters of valid UTF-8 text: every byte that does not continue one.
size_t CountUtf8Characters(const std::string& text);

// Appends the UTF-8 form of c, a code point up to U+10FFFF that is not a surrogate.
void AppendUtf8(std::string& text, char32_t c);

// Drops the bytes of a character cut short at the end of the text.
void DropCutUtf8Character(std::string& text);
