#pragma once
// Unicode text rules used by the file search (ICU underneath).
#include <string>
#include <string_view>

namespace reveri::files {

// Invalid UTF-8 sequences become U+FFFD.
std::string validUtf8(std::string_view bytes);

// Full lower-case mapping applied to each character on its own (one character
// may become several; no context rules such as the final sigma).
std::string lowercaseText(std::string_view text);

// Number of characters (code points), invalid bytes counting one each.
std::size_t characterCount(std::string_view text);

// True for characters with the Unicode White_Space property.
bool isWhiteSpace(char32_t c);

// `text` without White_Space characters at both ends.
std::string_view trimWhiteSpace(std::string_view text);

} // namespace reveri::files
