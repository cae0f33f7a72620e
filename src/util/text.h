#pragma once
// Unicode text helpers shared by the host: UTF-8 decoding and encoding,
// White_Space trimming and full upper-case mapping (ICU).
#include <string>
#include <string_view>

namespace reveri::text {

// Decodes UTF-8; every ill-formed sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view bytes);
void appendUtf8(std::string& out, char32_t cp);
std::string encodeUtf8(std::u32string_view cps);
bool isValidUtf8(std::string_view bytes);

// The Unicode White_Space property.
bool isWhiteSpace(char32_t cp);
// Removes leading and trailing White_Space characters.
std::string trimWhiteSpace(std::string_view utf8);
bool isBlank(std::string_view utf8);

// Unicode full upper-case mapping (ß → SS), locale independent.
std::string toUpper(std::string_view utf8);

} // namespace reveri::text
