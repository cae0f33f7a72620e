#pragma once
// The Linux desktop behind the page's shell operations.
#include "platform/desktop_shell.h"
#include "platform/linux/autostart.h"
#include "platform/linux/main_window.h"
#include "platform/linux/shortcut_router.h"

namespace reveri::linux_desktop {

class LinuxShell final : public DesktopShell {
public:
    // `onShortcut` receives every press and release of a registered shortcut;
    // `bus` is the session bus the desktop portal is asked on, `appId` our
    // desktop entry's name.
    LinuxShell(MainWindow& window, GDBusConnection* bus, std::string appId,
               platform::GlobalShortcuts::Handler onShortcut);

    bool isMaximized() override { return window_.isMaximized(); }
    double scaleFactor() override { return window_.scaleFactor(); }
    PixelSize innerSize() override { return window_.innerSize(); }
    PixelSize outerSize() override { return window_.outerSize(); }
    PixelPoint outerPosition() override { return window_.outerPosition(); }
    std::optional<MonitorInfo> currentMonitor() override { return window_.currentMonitor(); }
    std::vector<MonitorInfo> monitors() override { return window_.monitors(); }
    void setLogicalSize(double width, double height) override { window_.setLogicalSize(width, height); }
    void setPosition(PixelPoint position) override { window_.setPosition(position); }
    void maximize() override { window_.maximize(); }
    void unmaximize() override { window_.unmaximize(); }
    void startDragging(std::optional<WindowArea> keepVisible) override { window_.startDragging(keepVisible); }
    void startResizeDragging(ResizeEdge edge) override { window_.startResizeDragging(edge); }
    void whenPointerReleased(std::function<void()> done) override { window_.whenPointerReleased(std::move(done)); }
    void show() override { window_.show(); }
    void hide() override { window_.hide(); }
    void setFocus() override { window_.setFocus(); }

    std::string shellVersion() override;

    std::optional<bool> autostartEnabled(std::string& failure) override;
    ShellFailure enableAutostart() override;
    ShellFailure disableAutostart() override;

    void registerShortcuts(const std::vector<std::string>& accelerators,
                           std::function<void(ShellFailure)> done) override;
    ShellFailure unregisterShortcuts(const std::vector<std::string>& accelerators) override;
    ShellFailure unregisterAllShortcuts() override;
    bool isShortcutRegistered(const std::string& accelerator) override;

private:
    MainWindow& window_;
    platform::Autostart autostart_;
    ShortcutRouter shortcuts_;
};

} // namespace reveri::linux_desktop
