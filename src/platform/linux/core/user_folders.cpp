// Where the user folders are on Linux: the XDG user directories, resolved with realpath().
#include "files/folders.h"

#include <cstdlib>
#include <glib.h>
#include <memory>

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

} // namespace

std::optional<std::string> canonicalPath(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    std::unique_ptr<char, MallocDeleter> resolved(realpath(path.c_str(), nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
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

std::vector<std::string> searchRoots() { return searchRoots(&resolveUserFolder, g_get_home_dir()); }

} // namespace reveri::files
