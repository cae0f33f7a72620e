#pragma once
// WHATWG URL Standard: the basic URL parser (without a base URL) and the URL
// serializer. Hosts go through UTS #46 processing (ICU).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reveri::url {

struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    // Serialized host: a domain, an opaque host, dotted IPv4 or bracketed IPv6;
    // empty for the empty host. No value when the URL has no host.
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    bool opaquePath = false;
    std::string opaquePathText;     // when opaquePath
    std::vector<std::string> path;  // otherwise
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool isSpecial() const;
    std::string pathText() const;
    std::string href() const;
};

// Parses `input` (UTF-8) as an absolute URL; no value on failure.
std::optional<Url> parse(std::string_view input);

// The host parser on its own (exposed for tests): serialized host or failure.
std::optional<std::string> parseHost(std::string_view input, bool isOpaque);

} // namespace reveri::url
