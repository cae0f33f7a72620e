#include "platform/windows/desktop/windows_shell.h"

#include "lib/window_placement.h"
#include "platform/windows/desktop/window_rules.h"
#include "platform/windows/wide_text.h"

#include <algorithm>
#include <cmath>

namespace reveri::platform::windows {

WindowsShell::WindowsShell(std::function<HWND()> window, std::unique_ptr<HotkeyShortcuts> shortcuts)
    : window_(std::move(window)), shortcuts_(std::move(shortcuts))
{
}

bool WindowsShell::isMaximized()
{
    const HWND window = window_();
    return window && IsZoomed(window);
}

double WindowsShell::scaleFactor()
{
    const HWND window = window_();
    return window ? scaleFactorFor(GetDpiForWindow(window)) : 1.0;
}

PixelSize WindowsShell::innerSize()
{
    RECT client{};
    const HWND window = window_();
    if (!window || !GetClientRect(window, &client)) return {};
    return {client.right - client.left, client.bottom - client.top};
}

PixelSize WindowsShell::outerSize()
{
    RECT bounds{};
    const HWND window = window_();
    if (!window || !GetWindowRect(window, &bounds)) return {};
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

PixelPoint WindowsShell::outerPosition()
{
    RECT bounds{};
    const HWND window = window_();
    if (!window || !GetWindowRect(window, &bounds)) return {};
    return {bounds.left, bounds.top};
}

namespace {

std::optional<MonitorInfo> monitorInfo(HMONITOR monitor, double scaleFactor)
{
    MONITORINFOEXW raw{};
    raw.cbSize = sizeof raw;
    if (!monitor || !GetMonitorInfoW(monitor, &raw)) return std::nullopt;
    MonitorInfo info;
    info.name = toUtf8(raw.szDevice);
    info.scaleFactor = scaleFactor;
    info.position = {raw.rcMonitor.left, raw.rcMonitor.top};
    info.size = {raw.rcMonitor.right - raw.rcMonitor.left, raw.rcMonitor.bottom - raw.rcMonitor.top};
    info.workAreaPosition = {raw.rcWork.left, raw.rcWork.top};
    info.workAreaSize = {raw.rcWork.right - raw.rcWork.left, raw.rcWork.bottom - raw.rcWork.top};
    return info;
}

} // namespace

std::optional<MonitorInfo> WindowsShell::currentMonitor()
{
    const HWND window = window_();
    if (!window) return std::nullopt;
    return monitorInfo(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), scaleFactorFor(GetDpiForWindow(window)));
}

std::vector<MonitorInfo> WindowsShell::monitors()
{
    std::vector<HMONITOR> found;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    std::stable_partition(found.begin(), found.end(), [primary](HMONITOR m) { return m == primary; });
    const HWND window = window_();
    const double scale = window ? scaleFactorFor(GetDpiForWindow(window)) : 1.0;
    std::vector<MonitorInfo> list;
    for (HMONITOR monitor : found)
        if (auto info = monitorInfo(monitor, scale)) list.push_back(std::move(*info));
    return list;
}

void WindowsShell::setLogicalSize(double width, double height)
{
    const HWND window = window_();
    if (!window) return;
    const UINT dpi = GetDpiForWindow(window);
    // The window has no frame: its size is its inner size.
    SetWindowPos(window, nullptr, 0, 0, std::max(1, physicalPixels(width, dpi)), std::max(1, physicalPixels(height, dpi)),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowsShell::setPosition(PixelPoint position)
{
    if (const HWND window = window_())
        SetWindowPos(window, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowsShell::maximize()
{
    if (const HWND window = window_()) ShowWindow(window, SW_MAXIMIZE);
}

void WindowsShell::unmaximize()
{
    if (const HWND window = window_()) ShowWindow(window, SW_RESTORE);
}

// The system's own move and size loops, as a click on a caption or a frame
// would start them; each returns once the button is up.
void WindowsShell::startDragging(std::optional<WindowArea> keepVisible)
{
    const HWND window = window_();
    if (!window) return;
    keepVisible_ = keepVisible;
    ReleaseCapture();
    SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    keepVisible_.reset();
}

void WindowsShell::keepVisibleWhileMoving(RECT& proposed)
{
    const HWND window = window_();
    if (!window || !keepVisible_) return;
    POINT pointer{};
    GetCursorPos(&pointer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const double s = scaleFactorFor(GetDpiForWindow(window));
    const WindowArea part{keepVisible_->x * s, keepVisible_->y * s, keepVisible_->width * s, keepVisible_->height * s};
    const RECT& work = monitor.rcWork;
    const Placement kept = keepPartInside({double(proposed.left), double(proposed.top)}, part,
                                          {double(work.left), double(work.top), double(work.right - work.left),
                                           double(work.bottom - work.top)});
    const LONG dx = std::lround(kept.x) - proposed.left, dy = std::lround(kept.y) - proposed.top;
    OffsetRect(&proposed, dx, dy);
}

void WindowsShell::startResizeDragging(ResizeEdge edge)
{
    const HWND window = window_();
    if (!window) return;
    ReleaseCapture();
    SendMessageW(window, WM_NCLBUTTONDOWN, resizeHitCode(edge), 0);
}

void WindowsShell::whenPointerReleased(std::function<void()> done)
{
    // The drag loops above end only with the button up: nothing is left to wait for.
    done();
}

void WindowsShell::show()
{
    const HWND window = window_();
    if (window) ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
}

void WindowsShell::hide()
{
    if (const HWND window = window_()) ShowWindow(window, SW_HIDE);
}

void WindowsShell::setFocus()
{
    if (const HWND window = window_()) SetForegroundWindow(window);
}

std::string WindowsShell::shellVersion()
{
    return webViewVersion.empty() ? std::string("WebView2") : "WebView2 " + webViewVersion;
}

std::optional<bool> WindowsShell::autostartEnabled(std::string&) { return autostart_.isEnabled(); }
ShellFailure WindowsShell::enableAutostart() { return autostart_.enable(); }
ShellFailure WindowsShell::disableAutostart() { return autostart_.disable(); }

void WindowsShell::registerShortcuts(const std::vector<std::string>& accelerators, std::function<void(ShellFailure)> done)
{
    shortcuts_->add(accelerators, std::move(done));
}
ShellFailure WindowsShell::unregisterShortcuts(const std::vector<std::string>& accelerators)
{
    return shortcuts_->remove(accelerators);
}
ShellFailure WindowsShell::unregisterAllShortcuts()
{
    shortcuts_->removeAll();
    return std::nullopt;
}
bool WindowsShell::isShortcutRegistered(const std::string& accelerator) { return shortcuts_->has(accelerator); }

} // namespace reveri::platform::windows
