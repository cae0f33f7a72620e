#pragma once
// The six user folders the page may open or search, and the search roots.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reveri::files {

enum class FolderKind { Documents, Desktop, Downloads, Pictures, Music, Videos };

// In the order roots are listed (documents first).
inline constexpr std::array<FolderKind, 6> kFolderKinds = {FolderKind::Documents, FolderKind::Desktop,
                                                           FolderKind::Downloads, FolderKind::Pictures,
                                                           FolderKind::Music,     FolderKind::Videos};

// Exact lower-case names only.
std::optional<FolderKind> folderKindFromText(std::string_view text);

// Where a kind points, or nothing when it is unset. Injected in tests.
using FolderResolver = std::function<std::optional<std::string>(FolderKind)>;

// The XDG user directory of `kind`; one that is the home folder itself counts as unset.
std::optional<std::string> resolveUserFolder(FolderKind kind);

// realpath(): absolute, links resolved; nothing when the item cannot be reached.
std::optional<std::string> canonicalPath(const std::string& path);

// True when `path` lies below `root` and is not `root` itself (both canonical).
bool isStrictlyInside(std::string_view path, std::string_view root);

// Canonical folders of the six kinds in order, without those that cannot be
// resolved, the home folder itself, duplicates, and folders lying inside
// another one (the outer folder is kept).
std::vector<std::string> searchRoots(const FolderResolver& resolve, const std::string& home);
std::vector<std::string> searchRoots();

} // namespace reveri::files
