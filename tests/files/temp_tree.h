#pragma once
// A throw-away folder tree for the file tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace reveri::files::testing {

class TempTree {
public:
    TempTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "reveri-files-XXXXXX").string();
        root_ = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }
    ~TempTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::string& relative) const { return root_ / relative; }

    // Creates the file and its folders; `modified` in seconds since 1970 when non-zero.
    std::filesystem::path file(const std::string& relative, long modified = 0) const
    {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        if (modified) setModified(path, modified);
        return path;
    }
    std::filesystem::path folder(const std::string& relative, long modified = 0) const
    {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path);
        if (modified) setModified(path, modified);
        return path;
    }
    void link(const std::string& relative, const std::filesystem::path& target) const
    {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::filesystem::create_symlink(target, root_ / relative);
    }

private:
    static void setModified(const std::filesystem::path& path, long seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    std::filesystem::path root_;
};

} // namespace reveri::files::testing
