#pragma once
// The URL a server request goes to. The stored address keeps the user's
// spelling, which the HTTP client would read differently from our address
// rules (`https:host`, backslashes, tabs, a space in the prefix); the client
// therefore gets the address as our URL parser understands it, re-written in
// its canonical form, with the request path appended.
#include <optional>
#include <string>
#include <string_view>

namespace reveri::api {

// `path` begins with "/" and may carry a query. Its non-ASCII bytes, spaces,
// controls and the few characters URLs never carry raw are percent-encoded;
// an existing "%xx" is kept. No value when `address` is not an http(s) URL
// without credentials, query or fragment.
std::optional<std::string> requestUrl(std::string_view address, std::string_view path);

} // namespace reveri::api
