#include "files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace reveri::files {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

} // namespace

bool listFolder(const std::string& folder,
                const std::function<bool(const FolderEntry&, const ModifiedTime&)>& visit)
{
    // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DirPtr dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        return false;
    }
    const int dirFd = dirfd(dir.get());

    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        FolderEntry item{name, entry->d_type == DT_DIR, entry->d_type == DT_LNK};
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st{};
            if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            item.isDir = S_ISDIR(st.st_mode);
            item.isLink = S_ISLNK(st.st_mode);
        }
        const ModifiedTime modified = [&] {
            struct stat st{};
            if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_mtim.tv_sec > 0)
                return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
            return std::uint64_t{0};
        };
        if (!visit(item, modified)) break;
    }
    return true;
}

} // namespace reveri::files
