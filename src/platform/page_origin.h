#pragma once
// Our page's origin: the only documents the window may show and the only
// ones the bridge answers.
#include <string_view>

namespace reveri {

inline constexpr const char* kPageScheme = "reveri";
inline constexpr const char* kPageUri = "reveri://app/index.html";

// True for reveri://app/ and everything under it, nothing else (other hosts of
// our scheme, look-alike hosts, user info and ports included).
bool isPageAddress(std::string_view uri);

} // namespace reveri
