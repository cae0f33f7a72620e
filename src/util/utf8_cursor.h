#pragma once
// Stepping through UTF-8 one code point at a time. An ill-formed sequence
// reads as one error covering its maximal well-formed prefix (the Unicode
// "maximal subpart" rule), so callers substitute one U+FFFD per error.
#include <cstddef>
#include <string_view>

namespace reveri::text {

inline constexpr char32_t kUtf8Error = 0xFFFFFFFF;

// The code point at `i`, advancing `i` past it; kUtf8Error for an ill-formed
// sequence (then `i` moves past its maximal subpart, at least one byte).
char32_t nextCodePoint(std::string_view s, std::size_t& i);

// The code point ending just before `end`, no earlier than `begin`, moving
// `end` to its start; kUtf8Error (with `end` one byte back) when the bytes
// before `end` are not the end of a well-formed sequence.
char32_t previousCodePoint(std::string_view s, std::size_t begin, std::size_t& end);

} // namespace reveri::text
