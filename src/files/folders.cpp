#include "files/folders.h"

#include "files/glib_ptr.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <glib.h>

namespace reveri::files {
namespace {

struct MallocDeleter {
    void operator()(char* p) const { std::free(p); }
};

GUserDirectory xdgDirectory(FolderKind kind)
{
    switch (kind) {
    case FolderKind::Documents: return G_USER_DIRECTORY_DOCUMENTS;
    case FolderKind::Desktop: return G_USER_DIRECTORY_DESKTOP;
    case FolderKind::Downloads: return G_USER_DIRECTORY_DOWNLOAD;
    case FolderKind::Pictures: return G_USER_DIRECTORY_PICTURES;
    case FolderKind::Music: return G_USER_DIRECTORY_MUSIC;
    case FolderKind::Videos: return G_USER_DIRECTORY_VIDEOS;
    }
    return G_USER_DIRECTORY_DOCUMENTS;
}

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

std::optional<std::string> canonicalPath(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    std::unique_ptr<char, MallocDeleter> resolved(realpath(path.c_str(), nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool isStrictlyInside(std::string_view path, std::string_view root)
{
    if (root.empty() || path.size() <= root.size() || path.substr(0, root.size()) != root) return false;
    return root.ends_with('/') || path[root.size()] == '/';
}

std::optional<std::string> resolveUserFolder(FolderKind kind)
{
    const gchar* dir = g_get_user_special_dir(xdgDirectory(kind));
    if (!dir || !*dir) return std::nullopt;
    const std::string folder(dir);
    // The XDG way of disabling a directory is to point it at the home folder.
    const auto canonical = canonicalPath(folder);
    const auto home = canonicalPath(g_get_home_dir());
    if (canonical && home && *canonical == *home) return std::nullopt;
    if (!canonical && folder == g_get_home_dir()) return std::nullopt;
    return folder;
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

std::vector<std::string> searchRoots() { return searchRoots(&resolveUserFolder, g_get_home_dir()); }

} // namespace reveri::files
