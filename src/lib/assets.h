#pragma once
// The page's files, compiled into the executable compressed with Brotli, and
// how a request path is answered from them.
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

std::optional<std::string> brotliDecompress(const unsigned char* data, std::size_t size);

// Entry P, else P + ".html", else "/index.html"; the query and fragment are
// ignored. Only table entries can ever be answered.
std::optional<ServedAsset> serveAsset(std::span<const AssetEntry> table, std::string_view requestPath);

} // namespace reveri
