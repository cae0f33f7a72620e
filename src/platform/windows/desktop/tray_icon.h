#pragma once
// The tray icon (Shell_NotifyIcon) and its menu: a left click shows the
// companion, the menu comes on the secondary click. The icon is added again
// when Explorer restarts.
#include "platform/tray_menu.h"
#include "platform/windows/desktop/native_window.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace reveri::platform::windows {

// The menu command of entry `index` of kTrayMenu, and back; 0 is no command.
UINT trayMenuCommand(std::size_t index);
std::optional<std::string_view> trayMenuEntryFor(UINT command);

class TrayIcon {
public:
    // Null, with `failure` set, when the icon cannot be added. Main thread only.
    static std::unique_ptr<TrayIcon> create(HICON icon, TrayActions actions, std::string& failure);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

private:
    TrayIcon() = default;
    bool add();
    void showMenu();
    std::optional<LRESULT> onMessage(UINT message, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<NativeWindow> window_;
    HICON icon_ = nullptr;
    TrayActions actions_;
    UINT taskbarCreated_ = 0;
};

} // namespace reveri::platform::windows
