#pragma once
// The main window's fixed description on Windows and the arithmetic around
// it, apart from the window itself.
#include "platform/desktop_shell.h"

#include <windows.h>

namespace reveri::platform::windows {

inline constexpr int kInitialWidth = 460; // logical pixels
inline constexpr int kInitialHeight = 620;
inline constexpr int kMinimumWidth = 400;
inline constexpr int kMinimumHeight = 500;
inline constexpr const wchar_t* kWindowTitle = L"Reveri";

struct WindowStyles {
    DWORD style = 0;
    DWORD exStyle = 0;
};

// A popup with a sizing frame (removed from the client area, so nothing of it
// shows) and the system menu (so the system's close request still closes it);
// a tool window (no taskbar button), always on top, painted by composition
// only, so the page's transparent pixels show the desktop.
WindowStyles mainWindowStyles();

// The extended style with input passing through the window (layered and
// transparent to hit-testing) or not.
DWORD withClickThrough(DWORD exStyle, bool on);

// Logical pixels at `dpi` (96 is 1:1) in physical pixels, rounded.
int physicalPixels(double logical, UINT dpi);
double scaleFactorFor(UINT dpi);

// The smallest window at `dpi`: the minimum inner size, as the window has no frame.
PixelSize minimumWindowSize(UINT dpi);

// The non-client hit-test code a resize drag from `edge` starts with.
WPARAM resizeHitCode(ResizeEdge edge);

} // namespace reveri::platform::windows
