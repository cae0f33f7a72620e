#include "platform/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reveri::platform {

namespace fs = std::filesystem;

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

// The file a chain of symbolic links ends at (itself when it is none), so that the link the
// user made stays in place; a link to nothing yet gives the file it would name.
bool followLinks(fs::path& path, int& error)
{
    for (int hops = 0;; ++hops) {
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0) {
            if (errno == ENOENT) return true;
            error = errno;
            return false;
        }
        if (!S_ISLNK(entry.st_mode)) return true;
        if (hops == 40) {
            error = ELOOP;
            return false;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length < 0 || static_cast<size_t>(length) == sizeof target) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const fs::path next(std::string(target, static_cast<size_t>(length)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
}

} // namespace

// Writes `content` next to the file and renames it over it, so a reader
// sees either the old file or the new one, never a partial one.
std::optional<std::string> replaceFile(const fs::path& target, const std::string& content)
{
    fs::path file = target;
    int error = 0;
    if (!followLinks(file, error)) return std::string(std::strerror(error));

    // A rename would go through a file the user made read-only (root's writes too): it is
    // refused as writing into it would be. The new file keeps the old one's permissions.
    struct stat existing {};
    const bool exists = ::stat(file.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return std::string(std::strerror(errno));
    if (exists) {
        if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return std::string(std::strerror(EACCES));
        if (::access(file.c_str(), W_OK) != 0) return std::string(std::strerror(errno));
    }

    std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    Fd handle{::mkstemp(pattern.data())};
    if (handle.fd < 0) return std::string(std::strerror(errno));
    const fs::path temporary = pattern;
    auto fail = [&](int cause) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return std::optional<std::string>(std::strerror(cause));
    };
    if (exists && ::fchmod(handle.fd, existing.st_mode & 07777) != 0) return fail(errno);
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(handle.fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(handle.fd) != 0) return fail(errno);
    if (::close(handle.release()) != 0) return fail(errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(errno);
    return std::nullopt;
}

} // namespace reveri::platform
