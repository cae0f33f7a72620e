#include "platform/linux/x11_click_through.h"

#include "platform/linux/main_thread_call.h"

#include <gdk/gdkx.h>

namespace reveri::linux_desktop {

X11ClickThroughWindow::X11ClickThroughWindow(std::function<GtkWindow*()> mainWindow)
    : mainWindow_(std::move(mainWindow))
{
    GdkDisplay* gdk = gdk_display_get_default();
    if (gdk && GDK_IS_X11_DISPLAY(gdk)) display_.reset(XOpenDisplay(gdk_display_get_name(gdk)));
}

// A pass asks its window questions one after the other; answering them all
// from one visit to the main thread keeps the idle cost at one wake-up per pass.
bool X11ClickThroughWindow::findMainWindow()
{
    pointer_.reset();
    pass_ = callOnMainThread([this] {
        WindowSnapshot snapshot;
        GtkWindow* window = mainWindow_();
        if (!window) return snapshot;
        snapshot.found = true;
        snapshot.visible = gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
        snapshot.scale = static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window)));
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
            int x = 0, y = 0;
            gdk_window_get_origin(gdk, &x, &y);
            const int scale = gdk_window_get_scale_factor(gdk);
            snapshot.position = hit::ScreenOrigin{x * scale, y * scale};
        }
        return snapshot;
    });
    return pass_.found;
}

std::optional<bool> X11ClickThroughWindow::isVisible() { return pass_.visible; }

std::optional<hit::ScreenOrigin> X11ClickThroughWindow::innerPosition() { return pass_.position; }

std::optional<double> X11ClickThroughWindow::scaleFactor() { return pass_.scale; }

std::optional<X11ClickThroughWindow::Pointer> X11ClickThroughWindow::queryPointer()
{
    if (!display_) return std::nullopt;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // False when the pointer is on another screen: no usable position then.
    if (!XQueryPointer(display_.get(), DefaultRootWindow(display_.get()), &root, &child, &rootX, &rootY, &winX, &winY,
                       &mask))
        return std::nullopt;
    return Pointer{rootX, rootY, mask};
}

std::optional<hit::ScreenPoint> X11ClickThroughWindow::pointerPosition()
{
    const auto pointer = pointer_ ? pointer_ : queryPointer();
    if (!pointer) return std::nullopt;
    return hit::ScreenPoint{static_cast<double>(pointer->x), static_cast<double>(pointer->y)};
}

std::optional<bool> X11ClickThroughWindow::leftButtonHeld()
{
    pointer_ = queryPointer(); // the same reading then gives this pass its position
    const auto& pointer = pointer_;
    if (!pointer) return std::nullopt;
    return (pointer->buttons & Button1Mask) != 0;
}

bool X11ClickThroughWindow::setClickThrough(bool on)
{
    return callOnMainThread([this, on] {
        GtkWindow* window = mainWindow_();
        if (!window) return false;
        if (on) {
            cairo_region_t* nothing = cairo_region_create();
            gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nothing);
            cairo_region_destroy(nothing);
        } else {
            gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nullptr);
        }
        return true;
    });
}

} // namespace reveri::linux_desktop
