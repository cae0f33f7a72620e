#pragma once
// Click-through of the main window on Windows: the poller reads the cursor,
// the left button and the window from its own thread (user32 answers those
// from any thread), and lets input through by making the window layered and
// transparent to hit-testing.
#include "hit/click_through.h"
#include "platform/windows/handles.h"

#include <windows.h>

#include <atomic>

namespace reveri::platform::windows {

class ClickThroughWindow final : public hit::ClickThroughWindow {
public:
    ClickThroughWindow();

    // Main thread: the window to watch (null once it is gone).
    void watch(HWND window) { window_.store(window); }
    // Any thread: the regions changed, look again without waiting out the delay.
    void wake() { SetEvent(wake_.get()); }

    bool findMainWindow() override;
    std::optional<bool> isVisible() override;
    std::optional<hit::ScreenOrigin> innerPosition() override;
    std::optional<double> scaleFactor() override;
    std::optional<hit::ScreenPoint> pointerPosition() override;
    std::optional<bool> leftButtonHeld() override;
    bool setClickThrough(bool on) override;
    void waitForNextLook(const hit::NextLook& look) override;

private:
    std::atomic<HWND> window_{nullptr};
    HWND pass_ = nullptr; // the window of this pass (poller thread)
    UniqueHandle wake_;
};

} // namespace reveri::platform::windows
