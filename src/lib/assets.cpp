#include "lib/assets.h"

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

std::optional<ServedAsset> serveAsset(std::span<const AssetEntry> table, std::string_view requestPath)
{
    std::string path(requestPath.substr(0, requestPath.find_first_of("?#")));
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

    const AssetEntry* entry = findEntry(table, path);
    if (!entry) entry = findEntry(table, path + ".html");
    if (!entry) entry = findEntry(table, "/index.html");
    if (!entry) return std::nullopt;

    auto bytes = unpackAsset(entry->data, entry->size);
    if (!bytes) return std::nullopt;
    return ServedAsset{std::string(entry->path), std::string(contentTypeFor(entry->path)), std::move(*bytes)};
}

} // namespace reveri
