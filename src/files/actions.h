#pragma once
// The four file and link commands with their desktop and folders injected.
#include "files/folders.h"
#include "files/opener.h"
#include "files/search.h"
#include "lib/answer.h"

#include <string_view>

namespace reveri::files {

inline constexpr std::size_t kMaxLinkBytes = 2000;

// https:// or mailto: links of at most 2,000 bytes without control characters.
bool isOpenableLink(std::string_view url);

Answer openFolder(std::string_view kind, const FolderResolver& resolve, DesktopOpener& opener);
// Only items strictly inside one of `roots` (canonical) are shown. `done` gets
// the answer once it is known: at once for a refused path, else when the
// desktop has shown the item (or failed to).
void revealFile(const std::string& path, const std::vector<std::string>& roots, DesktopOpener& opener,
                std::function<void(Answer)> done);
Answer openExternal(std::string_view url, DesktopOpener& opener);
// Words first: a query without usable words never lists the roots. The walk
// stops at `deadline` (4 seconds after the call by default).
Answer findFilesAnswer(std::string_view query, const std::function<std::vector<std::string>()>& roots,
                       std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                         kMaxWalkTime);

} // namespace reveri::files
