#pragma once
// One folder's entries, read from the file system without following links:
// the search walk's only I/O.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace reveri::files {

struct FolderEntry {
    std::string_view name; // as the file system gives it (UTF-8 on Windows)
    bool isDir = false;
    bool isLink = false; // a symbolic link, junction or other reparse point
};

// Seconds since 1970 of the entry just visited, 0 when unknown. Asked only for
// the entries that match, so the walk does not pay for it on every name.
using ModifiedTime = std::function<std::uint64_t()>;

// Calls `visit` for every entry of `folder` but "." and "..", until it gives
// false; false when the folder cannot be listed (or is a link itself, swapped
// in since it was seen).
bool listFolder(const std::string& folder,
                const std::function<bool(const FolderEntry&, const ModifiedTime&)>& visit);

} // namespace reveri::files
