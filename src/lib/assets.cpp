#include "lib/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace reveri {
namespace {

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

const AssetEntry* findEntry(std::span<const AssetEntry> table, std::string_view path)
{
    for (const AssetEntry& entry : table)
        if (entry.path == path) return &entry;
    return nullptr;
}

} // namespace

std::string_view contentTypeFor(std::string_view path)
{
    if (endsWith(path, ".html")) return "text/html";
    if (endsWith(path, ".js")) return "text/javascript";
    if (endsWith(path, ".css")) return "text/css";
    if (endsWith(path, ".png")) return "image/png";
    return "application/octet-stream";
}

std::optional<std::string> brotliDecompress(const unsigned char* data, std::size_t size)
{
    using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    std::string out;
    std::size_t availableIn = size;
    const uint8_t* nextIn = data;
    unsigned char buffer[1 << 16];
    for (;;) {
        std::size_t availableOut = sizeof buffer;
        uint8_t* nextOut = buffer;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - availableOut);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt; // corrupt or truncated
    }
}

std::optional<ServedAsset> serveAsset(std::span<const AssetEntry> table, std::string_view requestPath)
{
    std::string path(requestPath.substr(0, requestPath.find_first_of("?#")));
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

    const AssetEntry* entry = findEntry(table, path);
    if (!entry) entry = findEntry(table, path + ".html");
    if (!entry) entry = findEntry(table, "/index.html");
    if (!entry) return std::nullopt;

    auto bytes = brotliDecompress(entry->data, entry->size);
    if (!bytes) return std::nullopt;
    return ServedAsset{std::string(entry->path), std::string(contentTypeFor(entry->path)), std::move(*bytes)};
}

} // namespace reveri
