#include "platform/windows/desktop/mouse_input.h"

#include <windowsx.h>

namespace reveri::platform::windows {

std::optional<MouseInput> mouseInputFor(UINT message, WPARAM wParam, LPARAM lParam, POINT clientOrigin)
{
    MouseInput input{message, GET_KEYSTATE_WPARAM(wParam), 0, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}};
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
        return input;
    case WM_XBUTTONDOWN: case WM_XBUTTONUP: case WM_XBUTTONDBLCLK:
        input.data = GET_XBUTTON_WPARAM(wParam);
        return input;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        input.data = static_cast<UINT>(static_cast<int>(GET_WHEEL_DELTA_WPARAM(wParam)));
        input.point.x -= clientOrigin.x;
        input.point.y -= clientOrigin.y;
        return input;
    case WM_MOUSELEAVE:
        return MouseInput{message, 0, 0, {}};
    default:
        return std::nullopt;
    }
}

bool startsPress(UINT message)
{
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_XBUTTONDOWN;
}

bool endsPress(UINT message)
{
    return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP || message == WM_XBUTTONUP;
}

} // namespace reveri::platform::windows
