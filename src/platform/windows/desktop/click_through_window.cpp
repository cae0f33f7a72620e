#include "platform/windows/desktop/click_through_window.h"

#include "platform/windows/desktop/window_rules.h"


namespace reveri::platform::windows {

ClickThroughWindow::ClickThroughWindow() : wake_(adoptHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr))) {}

bool ClickThroughWindow::findMainWindow()
{
    pass_ = window_.load();
    return pass_ && IsWindow(pass_);
}

std::optional<bool> ClickThroughWindow::isVisible() { return IsWindowVisible(pass_) != FALSE && !IsIconic(pass_); }

std::optional<hit::ScreenOrigin> ClickThroughWindow::innerPosition()
{
    // The client area starts where the window does: it has no frame.
    POINT origin{0, 0};
    if (!ClientToScreen(pass_, &origin)) return std::nullopt;
    return hit::ScreenOrigin{origin.x, origin.y};
}

std::optional<double> ClickThroughWindow::scaleFactor()
{
    const UINT dpi = GetDpiForWindow(pass_);
    if (dpi == 0) return std::nullopt;
    return scaleFactorFor(dpi);
}

std::optional<hit::ScreenPoint> ClickThroughWindow::pointerPosition()
{
    POINT at{};
    if (!GetCursorPos(&at)) return std::nullopt;
    return hit::ScreenPoint{static_cast<double>(at.x), static_cast<double>(at.y)};
}

std::optional<bool> ClickThroughWindow::leftButtonHeld()
{
    // The physical button: a swapped mouse still reports its primary one here.
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(button) & 0x8000) != 0;
}

bool ClickThroughWindow::setClickThrough(bool on)
{
    const HWND window = window_.load();
    if (!window) return false;
    const auto before = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    const DWORD after = withClickThrough(before, on);
    if (after == before) return true;
    SetLastError(0);
    if (!SetWindowLongPtrW(window, GWL_EXSTYLE, static_cast<LONG_PTR>(after)) && GetLastError() != 0) return false;
    // A layered window shows nothing until its opacity is set: fully opaque,
    // the page's own transparency stays as it is.
    if (on) SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
    return true;
}

void ClickThroughWindow::waitForNextLook(const hit::NextLook& look)
{
    const auto wait = look.earliest.count();
    WaitForSingleObject(wake_.get(), static_cast<DWORD>(wait));
}

} // namespace reveri::platform::windows
