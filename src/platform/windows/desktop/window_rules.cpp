#include "platform/windows/desktop/window_rules.h"

#include <cmath>

namespace reveri::platform::windows {

WindowStyles mainWindowStyles()
{
    return {WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
            WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOREDIRECTIONBITMAP};
}

DWORD withClickThrough(DWORD exStyle, bool on)
{
    constexpr DWORD passing = WS_EX_LAYERED | WS_EX_TRANSPARENT;
    return on ? exStyle | passing : exStyle & ~passing;
}

int physicalPixels(double logical, UINT dpi)
{
    return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

double scaleFactorFor(UINT dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI; }

PixelSize minimumWindowSize(UINT dpi) { return {physicalPixels(kMinimumWidth, dpi), physicalPixels(kMinimumHeight, dpi)}; }

WPARAM resizeHitCode(ResizeEdge edge)
{
    switch (edge) {
    case ResizeEdge::North: return HTTOP;
    case ResizeEdge::South: return HTBOTTOM;
    case ResizeEdge::East: return HTRIGHT;
    case ResizeEdge::West: return HTLEFT;
    case ResizeEdge::NorthEast: return HTTOPRIGHT;
    case ResizeEdge::NorthWest: return HTTOPLEFT;
    case ResizeEdge::SouthEast: return HTBOTTOMRIGHT;
    case ResizeEdge::SouthWest: return HTBOTTOMLEFT;
    }
    return HTBOTTOMRIGHT;
}

} // namespace reveri::platform::windows
