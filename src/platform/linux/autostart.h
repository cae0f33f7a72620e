#pragma once
// Start at login through an XDG autostart entry that runs this executable,
// by its absolute path, with no arguments.
#include <optional>
#include <string>

namespace reveri::platform {

class Autostart {
public:
    // Empty arguments: the user's config folder and /proc/self/exe.
    explicit Autostart(std::string configDir = {}, std::string executable = {});

    bool isEnabled() const;
    // Each answers a French description of the failure, or nothing.
    std::optional<std::string> enable() const;
    std::optional<std::string> disable() const;

    const std::string& entryPath() const { return entryPath_; }

private:
    std::string entryPath_;
    std::string executable_;
};

// The Exec value that runs `path` alone: quoted per the desktop-entry rules
// when it holds spaces or reserved characters, `%` doubled.
std::string execValueFor(const std::string& path);

} // namespace reveri::platform
