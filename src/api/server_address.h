#pragma once
// Rules for the server address the user types, and its stored form.
#include "api/result.h"

#include <string>
#include <string_view>

namespace reveri::api {

// Used whenever no valid address is stored; chosen at build time (REVERI_DEFAULT_API_URL).
extern const std::string_view kDefaultApiUrl;
// Shown in the message for a text that is not a URL.
inline constexpr std::string_view kExampleApiUrl = "https://api.reveri.example";

bool isLocalHost(std::string_view host);

// The stored form of a typed address, or the French text telling what is wrong.
Result<std::string> normalizeServerAddress(std::string_view typed);

} // namespace reveri::api
