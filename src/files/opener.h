#pragma once
// What the desktop does for us: open a link or folder with the user's default
// handler, show an item in the file manager. Each operation answers the
// system's description of a failure, or nothing on success.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace reveri::files {

// The system's description of a failure, or nothing on success.
using OpenOutcome = std::optional<std::string>;

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual OpenOutcome openUri(const std::string& uri) = 0;
    virtual OpenOutcome openFolder(const std::string& path) = 0;
    // `path` is canonical and exists. Asynchronous: `done` runs once, later,
    // on the calling thread's main context (the opener may be gone by then).
    virtual void showItem(const std::string& path, std::function<void(OpenOutcome)> done) = 0;
};

// Default handlers through GIO (never a shell). Items are shown with the file
// manager's ShowItems on the session bus; their folder is opened instead only
// when that call fails (it has no time-out of ours, so a slow file manager is
// never doubled by a folder window).
std::unique_ptr<DesktopOpener> makeDesktopOpener();

} // namespace reveri::files
