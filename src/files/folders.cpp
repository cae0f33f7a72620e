#include "files/folders.h"

#include "files/path_text.h"

#include <algorithm>

namespace reveri::files {
namespace {

bool isAtOrInside(std::string_view path, std::string_view root)
{
    return path == root || isStrictlyInside(path, root);
}

} // namespace

std::optional<FolderKind> folderKindFromText(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, FolderKind>, 6> names = {{
        {"documents", FolderKind::Documents},
        {"desktop", FolderKind::Desktop},
        {"downloads", FolderKind::Downloads},
        {"pictures", FolderKind::Pictures},
        {"music", FolderKind::Music},
        {"videos", FolderKind::Videos},
    }};
    for (const auto& [name, kind] : names)
        if (name == text) return kind;
    return std::nullopt;
}

bool isStrictlyInside(std::string_view path, std::string_view root)
{
    if (root.empty() || path.size() <= root.size() || path.substr(0, root.size()) != root) return false;
    return root.ends_with(kPathSeparator) || path[root.size()] == kPathSeparator;
}

std::vector<std::string> searchRoots(const FolderResolver& resolve, const std::string& home)
{
    const auto canonicalHome = canonicalPath(home);
    std::vector<std::string> roots;
    for (FolderKind kind : kFolderKinds) {
        const auto folder = resolve(kind);
        if (!folder) continue;
        auto canonical = canonicalPath(*folder);
        if (!canonical || (canonicalHome && *canonical == *canonicalHome)) continue;
        const bool covered = std::any_of(roots.begin(), roots.end(),
                                         [&](const std::string& r) { return isAtOrInside(*canonical, r); });
        if (covered) continue;
        // A later folder holding an earlier one replaces it, so nothing is walked twice.
        std::erase_if(roots, [&](const std::string& r) { return isStrictlyInside(r, *canonical); });
        roots.push_back(std::move(*canonical));
    }
    return roots;
}

} // namespace reveri::files
