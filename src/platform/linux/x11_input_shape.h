#pragma once
// Click-through of the main window on X11: the window's input shape is the
// page's regions, so the X server itself sends a press over the character to
// the page and any other press to the window below, the moment it happens,
// with nothing to poll. A press held on the page keeps the pointer for the
// whole gesture (the server's implicit grab), wherever it moves.
//
// It also tells when the button is pressed anywhere else on the screen (a
// menu of the page closes then): XInput 2's raw presses, read on a connection
// of its own that wakes the main loop only for a press.
#include "hit/hit_regions.h"
#include "hit/input_shape.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace reveri::linux_desktop {

class X11InputShape final : public std::enable_shared_from_this<X11InputShape> {
public:
    // Built on the main thread once the main window exists.
    static std::shared_ptr<X11InputShape> attach(GtkWindow* window, std::shared_ptr<hit::HitRegions> regions,
                                                 std::function<void()> pressedElsewhere);
    ~X11InputShape();
    X11InputShape(const X11InputShape&) = delete;
    X11InputShape& operator=(const X11InputShape&) = delete;

private:
    X11InputShape(GtkWindow* window, std::shared_ptr<hit::HitRegions> regions, std::function<void()> pressedElsewhere);
    void apply();
    void takeRawEvents();
    bool pointerOverShape();

    GtkWindow* window_ = nullptr; // weak
    std::shared_ptr<hit::HitRegions> regions_;
    std::function<void()> pressedElsewhere_;
    std::optional<std::optional<std::vector<hit::ShapeRect>>> applied_;

    struct DisplayClose {
        void operator()(Display* d) const { XCloseDisplay(d); }
    };
    std::unique_ptr<Display, DisplayClose> display_;
    int xiOpcode_ = -1;
    guint watch_ = 0;
};

} // namespace reveri::linux_desktop
