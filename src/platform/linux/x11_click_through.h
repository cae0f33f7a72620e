#pragma once
// Click-through of the main window on X11: the pointer is read on the poller's
// own X connection, the window is asked and switched on the GTK main loop.
// Letting input through is an empty input shape on the toplevel.
#include "hit/click_through.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace reveri::linux_desktop {

class X11ClickThroughWindow final : public hit::ClickThroughWindow {
public:
    // `mainWindow` is called on the main thread only and answers null when the
    // window is gone. Without an X connection of its own the pointer reads
    // fail, so the window simply keeps receiving input.
    explicit X11ClickThroughWindow(std::function<GtkWindow*()> mainWindow);

    bool findMainWindow() override;
    std::optional<bool> isVisible() override;
    std::optional<hit::ScreenOrigin> innerPosition() override;
    std::optional<double> scaleFactor() override;
    std::optional<hit::ScreenPoint> pointerPosition() override;
    std::optional<bool> leftButtonHeld() override;
    bool setClickThrough(bool on) override;

private:
    struct Pointer {
        int x = 0, y = 0;
        unsigned buttons = 0;
    };
    std::optional<Pointer> queryPointer();

    // What one pass learnt about the window and the pointer (poller thread only).
    struct WindowSnapshot {
        bool found = false;
        std::optional<bool> visible;
        std::optional<hit::ScreenOrigin> position;
        std::optional<double> scale;
    };
    WindowSnapshot pass_;
    std::optional<Pointer> pointer_;

    struct DisplayClose {
        void operator()(Display* d) const { XCloseDisplay(d); }
    };
    std::function<GtkWindow*()> mainWindow_;
    std::unique_ptr<Display, DisplayClose> display_;
};

} // namespace reveri::linux_desktop
