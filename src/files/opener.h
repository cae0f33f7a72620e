#pragma once
// What the desktop does for us: open a link or folder with the user's default
// handler, show an item in the file manager. Each operation answers the
// system's description of a failure, or nothing on success.
#include <memory>
#include <optional>
#include <string>

namespace reveri::files {

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual std::optional<std::string> openUri(const std::string& uri) = 0;
    virtual std::optional<std::string> openFolder(const std::string& path) = 0;
    // `path` is canonical and exists.
    virtual std::optional<std::string> showItem(const std::string& path) = 0;
};

// Default handlers through GIO (never a shell); items are shown with the
// file manager's ShowItems on the session bus, or by opening their folder.
std::unique_ptr<DesktopOpener> makeDesktopOpener();

} // namespace reveri::files
