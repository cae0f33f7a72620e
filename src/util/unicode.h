#pragma once
// The Unicode data the host needs, from the platform's Unicode library (ICU on
// Linux, the system's NLS functions on Windows).
#include <optional>
#include <string>
#include <string_view>

namespace reveri::unicode {

// The White_Space property.
bool isWhiteSpace(char32_t cp);

// Full upper-case mapping of UTF-8 text (ß → SS), locale independent.
std::string toUpper(std::string_view utf8);

// Full lower-case mapping of one character, as UTF-8 (one may become several).
std::string lowerCharacter(char32_t cp);

// UTS #46 ToASCII (non-transitional, CheckBidi, CheckJoiners; hyphen and DNS
// length checks off, as URL hosts use it); nothing when the domain is refused.
std::optional<std::string> domainToAscii(const std::string& domain);

} // namespace reveri::unicode
