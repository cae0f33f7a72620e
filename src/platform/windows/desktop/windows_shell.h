#pragma once
// The Windows desktop behind the page's shell operations: the main window
// (sizes in physical pixels, the process being per-monitor DPI aware), the Run
// key and the hotkeys.
#include "platform/desktop_shell.h"
#include "platform/windows/desktop/autostart.h"
#include "platform/windows/desktop/hotkey_shortcuts.h"

#include <windows.h>

#include <functional>
#include <memory>

namespace reveri::platform::windows {

class WindowsShell final : public DesktopShell {
public:
    // `window` answers the main window, null once it is gone.
    WindowsShell(std::function<HWND()> window, std::unique_ptr<HotkeyShortcuts> shortcuts);

    bool isMaximized() override;
    double scaleFactor() override;
    PixelSize innerSize() override;
    PixelSize outerSize() override;
    PixelPoint outerPosition() override;
    std::optional<MonitorInfo> currentMonitor() override;
    std::vector<MonitorInfo> monitors() override;
    void setLogicalSize(double width, double height) override;
    void setPosition(PixelPoint position) override;
    void maximize() override;
    void unmaximize() override;
    void startDragging(std::optional<WindowArea> keepVisible) override;
    void startResizeDragging(ResizeEdge edge) override;
    void whenPointerReleased(std::function<void()> done) override;
    void show() override;
    void hide() override;
    void setFocus() override;

    std::string shellVersion() override;

    std::optional<bool> autostartEnabled(std::string& failure) override;
    ShellFailure enableAutostart() override;
    ShellFailure disableAutostart() override;

    void registerShortcuts(const std::vector<std::string>& accelerators,
                           std::function<void(ShellFailure)> done) override;
    ShellFailure unregisterShortcuts(const std::vector<std::string>& accelerators) override;
    ShellFailure unregisterAllShortcuts() override;
    bool isShortcutRegistered(const std::string& accelerator) override;

    // Filled in once the web view exists.
    std::string webViewVersion;

    // During the system's move loop (WM_MOVING): the window's rectangle
    // `proposed` brought back so that the part the drag keeps visible stays
    // inside the work area of the monitor under the pointer.
    void keepVisibleWhileMoving(RECT& proposed);

private:
    std::function<HWND()> window_;
    std::optional<WindowArea> keepVisible_; // logical pixels; set for one move loop
    RunKeyAutostart autostart_;
    std::unique_ptr<HotkeyShortcuts> shortcuts_;
};

} // namespace reveri::platform::windows
