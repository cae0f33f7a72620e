#pragma once
// Our page's origin: the only documents the window may show and the only
// ones the bridge answers.
#include <string_view>

namespace reveri {

#ifdef _WIN32
// WebView2 hands the host only http(s) requests to answer: the page lives on a
// reserved name (RFC 2606) that no resolver ever answers, served by the host.
inline constexpr const char* kPageOrigin = "https://app.reveri.example";
inline constexpr const char* kPageUri = "https://app.reveri.example/index.html";
#else
inline constexpr const char* kPageScheme = "reveri";
inline constexpr const char* kPageOrigin = "reveri://app";
inline constexpr const char* kPageUri = "reveri://app/index.html";
#endif

// The policy every document of ours is served with: nothing but our own
// origin (the bridge is the web view's own channel, not a network address).
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' data:; media-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'";

// True for the origin followed by "/" and everything under it, nothing else
// (other hosts of the scheme, look-alike hosts, user info and ports included).
bool isPageAddress(std::string_view uri);

} // namespace reveri
