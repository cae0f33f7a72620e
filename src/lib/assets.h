#pragma once
// The page's files, compiled into the executable compressed (Brotli on Linux,
// zlib on Windows, where Brotli has no build), and how a request path is
// answered from them.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace reveri {

struct AssetEntry {
    std::string_view path; // with a leading "/"
    const unsigned char* data;
    std::size_t size;
};

struct ServedAsset {
    std::string path; // the entry that answered
    std::string contentType;
    std::string bytes;
};

// The table built into this executable.
std::span<const AssetEntry> embeddedAssets();

std::string_view contentTypeFor(std::string_view path);

// One entry's bytes in the format this build packs with (asset_codec_*.cpp);
// nothing when they are corrupt or truncated.
std::optional<std::string> unpackAsset(const unsigned char* data, std::size_t size);
std::optional<std::string> brotliDecompress(const unsigned char* data, std::size_t size);
// A zlib stream (RFC 1950).
std::optional<std::string> zlibInflate(const unsigned char* data, std::size_t size);

// Entry P, else P + ".html", else "/index.html"; the query and fragment are
// ignored. Only table entries can ever be answered.
std::optional<ServedAsset> serveAsset(std::span<const AssetEntry> table, std::string_view requestPath);

} // namespace reveri
