#pragma once
// A composition-hosted web view gets no window messages of its own: the
// window hands it each mouse message as WebView2 input (its event kinds and
// key flags are the window messages' own values).
#include <windows.h>

#include <optional>

namespace reveri::platform::windows {

struct MouseInput {
    UINT kind = 0;  // the WM_ message
    DWORD keys = 0; // MK_ flags
    UINT data = 0;  // wheel delta or X button
    POINT point{};  // in client coordinates
};

// Nothing for a message that is not mouse input. `clientOrigin` is the client
// area's top left on the screen (wheel messages carry screen coordinates).
std::optional<MouseInput> mouseInputFor(UINT message, WPARAM wParam, LPARAM lParam, POINT clientOrigin);

// Messages that start a press: the window captures the mouse until the release.
bool startsPress(UINT message);
bool endsPress(UINT message);

} // namespace reveri::platform::windows
