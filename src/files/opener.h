#pragma once
// What the desktop does for us: open a link or folder with the user's default
// handler, show an item in the file manager. Each operation answers the
// system's description of a failure, or nothing on success.
#include <chrono>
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

// How long the file manager has to answer ShowItems. Long enough for one that
// is still starting up; one that never answers (hung, or stopped half-way)
// gets its folder opened instead, so the reveal always ends.
inline constexpr std::chrono::milliseconds kShowItemsTimeout{10'000};

// Default handlers (GIO on Linux, never a shell; the Windows shell). Items are shown with the file
// manager's ShowItems on the session bus; their folder is opened instead when
// that call fails or is not answered within `showItemsTimeout`.
std::unique_ptr<DesktopOpener> makeDesktopOpener(std::chrono::milliseconds showItemsTimeout = kShowItemsTimeout);

} // namespace reveri::files
