#include "platform/replace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

} // namespace

// Writes `content` next to `target` and renames it over `target`, so a reader
// sees either the old file or the new one, never a partial one.
std::optional<std::string> replaceFile(const fs::path& target, const std::string& content)
{
    std::string pattern = (target.parent_path() / ".config.json.XXXXXX").string();
    Fd file{::mkstemp(pattern.data())};
    if (file.fd < 0) return std::string(std::strerror(errno));
    const fs::path temporary = pattern;
    auto fail = [&](int error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return std::optional<std::string>(std::strerror(error));
    };
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(file.fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(file.fd) != 0) return fail(errno);
    if (::close(file.release()) != 0) return fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    return std::nullopt;
}

} // namespace reveri::platform
