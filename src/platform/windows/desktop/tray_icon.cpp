#include "platform/windows/desktop/tray_icon.h"

#include "platform/windows/wide_text.h"

#include <shellapi.h>

#include <iterator>

namespace reveri::platform::windows {
namespace {

constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT kTrayIconId = 1;

NOTIFYICONDATAW iconData(HWND window)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kTrayIconId;
    return data;
}

} // namespace

UINT trayMenuCommand(std::size_t index) { return static_cast<UINT>(index) + 1; }

std::optional<std::string_view> trayMenuEntryFor(UINT command)
{
    if (command == 0 || command > std::size(kTrayMenu)) return std::nullopt;
    return kTrayMenu[command - 1].id;
}

std::unique_ptr<TrayIcon> TrayIcon::create(HICON icon, TrayActions actions, std::string& failure)
{
    std::unique_ptr<TrayIcon> tray(new TrayIcon());
    tray->icon_ = icon;
    tray->actions_ = std::move(actions);
    // A hidden top-level window: the menu needs one that can take the foreground.
    tray->window_ = NativeWindow::create({.className = L"fr.reveri.desktop.tray", .style = WS_POPUP}, failure);
    if (!tray->window_) return nullptr;
    tray->window_->setHandler([self = tray.get()](UINT message, WPARAM wParam, LPARAM lParam) {
        return self->onMessage(message, wParam, lParam);
    });
    tray->taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    if (!tray->add()) {
        failure = "icône de la zone de notification impossible à créer : " + systemMessage(GetLastError());
        return nullptr;
    }
    return tray;
}

TrayIcon::~TrayIcon()
{
    if (window_ && window_->handle()) {
        NOTIFYICONDATAW data = iconData(window_->handle());
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
}

bool TrayIcon::add()
{
    NOTIFYICONDATAW data = iconData(window_->handle());
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon_;
    const std::wstring tip = toWide(kTrayTooltip);
    wcsncpy_s(data.szTip, std::size(data.szTip), tip.c_str(), _TRUNCATE);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
}

void TrayIcon::showMenu()
{
    struct MenuCloser {
        void operator()(HMENU menu) const { DestroyMenu(menu); }
    };
    const std::unique_ptr<std::remove_pointer_t<HMENU>, MenuCloser> menu(CreatePopupMenu());
    if (!menu) return;
    for (std::size_t i = 0; i < std::size(kTrayMenu); ++i)
        AppendMenuW(menu.get(), MF_STRING, trayMenuCommand(i), toWide(kTrayMenu[i].label).c_str());
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when clicking elsewhere.
    SetForegroundWindow(window_->handle());
    const UINT command = static_cast<UINT>(TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                                            at.x, at.y, window_->handle(), nullptr));
    PostMessageW(window_->handle(), WM_NULL, 0, 0);
    if (const auto entry = trayMenuEntryFor(command)) runTrayMenuEntry(*entry, actions_);
}

std::optional<LRESULT> TrayIcon::onMessage(UINT message, WPARAM, LPARAM lParam)
{
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        add();
        return 0;
    }
    if (message != kTrayMessage) return std::nullopt;
    // Version 4: the event is the low word of lParam.
    switch (LOWORD(lParam)) {
    case NIN_SELECT:
    case NIN_KEYSELECT:
        if (actions_.show) actions_.show();
        break;
    case WM_CONTEXTMENU: showMenu(); break;
    default: break;
    }
    return 0;
}

} // namespace reveri::platform::windows
