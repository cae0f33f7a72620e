#pragma once
// What the desktop provides to the page's shell operations: the main window,
// start at login and the global shortcut. The Linux backend lives in
// platform/linux; tests use a recording fake.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace reveri {

struct PixelSize {
    int width = 0;
    int height = 0;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
};

struct MonitorInfo {
    std::optional<std::string> name;
    double scaleFactor = 1.0;
    PixelPoint position;
    PixelSize size;
    PixelPoint workAreaPosition;
    PixelSize workAreaSize;
};

// A part of the main window, in logical pixels of its client area.
struct WindowArea {
    double x = 0, y = 0, width = 0, height = 0;
};

enum class ResizeEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

// Failures are French texts; an empty optional means success.
using ShellFailure = std::optional<std::string>;

class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    // Main window; sizes and positions in physical pixels unless said otherwise.
    virtual bool isMaximized() = 0;
    virtual double scaleFactor() = 0;
    virtual PixelSize innerSize() = 0;
    virtual PixelSize outerSize() = 0;
    virtual PixelPoint outerPosition() = 0;
    virtual std::optional<MonitorInfo> currentMonitor() = 0;
    // Every monitor of the desktop, the primary one first.
    virtual std::vector<MonitorInfo> monitors() = 0;
    virtual void setLogicalSize(double width, double height) = 0;
    virtual void setPosition(PixelPoint position) = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    // `keepVisible`, when given, stays inside the work area of the monitor
    // under the pointer for the whole move.
    virtual void startDragging(std::optional<WindowArea> keepVisible) = 0;
    virtual void startResizeDragging(ResizeEdge edge) = 0;
    // Calls `done` once the primary pointer button is up (a drag started from
    // the page has then ended), at once when it already is.
    virtual void whenPointerReleased(std::function<void()> done) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void setFocus() = 0;

    virtual std::string shellVersion() = 0;

    virtual std::optional<bool> autostartEnabled(std::string& failure) = 0;
    virtual ShellFailure enableAutostart() = 0;
    virtual ShellFailure disableAutostart() = 0;

    // `done` may come later: the desktop may first ask the user.
    virtual void registerShortcuts(const std::vector<std::string>& accelerators,
                                   std::function<void(ShellFailure)> done) = 0;
    virtual ShellFailure unregisterShortcuts(const std::vector<std::string>& accelerators) = 0;
    virtual ShellFailure unregisterAllShortcuts() = 0;
    virtual bool isShortcutRegistered(const std::string& accelerator) = 0;
};

} // namespace reveri
