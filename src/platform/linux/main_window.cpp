#include "platform/linux/main_window.h"

#include <cmath>
#include <memory>

namespace reveri::linux_desktop {
namespace {

// Where the pointer is now, in logical screen coordinates, for drags started
// from a page event (there is no GDK event at hand then).
bool pointerPosition(GtkWidget* widget, int& x, int& y, GdkDevice** device)
{
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    if (device) *device = pointer;
    return true;
}

GdkWindowEdge gdkEdge(ResizeEdge edge)
{
    switch (edge) {
    case ResizeEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::West: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

} // namespace

MainWindow::MainWindow(GtkApplication* app, WebKitWebView* view, ResizedHandler onResized)
    : onResized_(std::move(onResized))
{
    GtkWidget* widget = gtk_application_window_new(app);
    window_ = GTK_WINDOW(widget);
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));

    gtk_window_set_title(window_, "Reveri");
    gtk_window_set_default_size(window_, kInitialWidth, kInitialHeight);
    GdkGeometry hints{};
    hints.min_width = kMinimumWidth;
    hints.min_height = kMinimumHeight;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_keep_above(window_, TRUE);
    gtk_window_set_skip_taskbar_hint(window_, TRUE);
    gtk_window_set_skip_pager_hint(window_, TRUE);
    gtk_window_set_accept_focus(window_, TRUE);
    gtk_window_set_focus_on_map(window_, TRUE);
    gtk_window_set_resizable(window_, TRUE);

    // Transparency: an RGBA visual and nothing painted behind the page.
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window, decoration { background: transparent; box-shadow: none; }", -1,
                                    nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
    g_signal_connect(widget, "configure-event", G_CALLBACK(onConfigure), this);
    gtk_widget_show_all(widget);
}

MainWindow::~MainWindow()
{
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    }
    if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

gboolean MainWindow::onConfigure(GtkWidget*, GdkEventConfigure*, gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    PixelSize size = self->innerSize();
    if (size.width != self->lastSize_.width || size.height != self->lastSize_.height) {
        self->lastSize_ = size;
        if (self->onResized_) self->onResized_(size);
    }
    return FALSE;
}

void MainWindow::showAndFocus()
{
    show();
    setFocus();
}

bool MainWindow::isMaximized() { return window_ && gtk_window_is_maximized(window_); }

double MainWindow::scaleFactor() { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0; }

PixelSize MainWindow::innerSize()
{
    if (!window_) return {};
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    return {w * s, h * s};
}

PixelSize MainWindow::outerSize()
{
    GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
    if (!gdk) return innerSize();
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    const int s = gdk_window_get_scale_factor(gdk);
    return {frame.width * s, frame.height * s};
}

PixelPoint MainWindow::outerPosition()
{
    GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
    if (!gdk) return {};
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    const int s = gdk_window_get_scale_factor(gdk);
    return {frame.x * s, frame.y * s};
}

std::optional<MonitorInfo> MainWindow::currentMonitor()
{
    GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
    if (!gdk) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (!monitor) return std::nullopt;
    const int s = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    MonitorInfo info;
    if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
    info.scaleFactor = s;
    info.position = {geometry.x * s, geometry.y * s};
    info.size = {geometry.width * s, geometry.height * s};
    info.workAreaPosition = {work.x * s, work.y * s};
    info.workAreaSize = {work.width * s, work.height * s};
    return info;
}

void MainWindow::setLogicalSize(double width, double height)
{
    if (!window_) return;
    gtk_window_resize(window_, std::max(1, static_cast<int>(std::lround(width))),
                      std::max(1, static_cast<int>(std::lround(height))));
}

void MainWindow::setPosition(PixelPoint position)
{
    if (!window_) return;
    const double s = scaleFactor();
    gtk_window_move(window_, static_cast<int>(std::lround(position.x / s)), static_cast<int>(std::lround(position.y / s)));
}

void MainWindow::maximize()
{
    if (window_) gtk_window_maximize(window_);
}

void MainWindow::unmaximize()
{
    if (window_) gtk_window_unmaximize(window_);
}

void MainWindow::startDragging()
{
    int x = 0, y = 0;
    GdkDevice* device = nullptr;
    if (!window_ || !pointerPosition(GTK_WIDGET(window_), x, y, &device)) return;
    gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
}

void MainWindow::startResizeDragging(ResizeEdge edge)
{
    int x = 0, y = 0;
    GdkDevice* device = nullptr;
    if (!window_ || !pointerPosition(GTK_WIDGET(window_), x, y, &device)) return;
    gtk_window_begin_resize_drag(window_, gdkEdge(edge), 1, x, y, gtk_get_current_event_time());
}

namespace {

struct ReleaseWatch {
    GtkWidget* widget;
    std::function<void()> done;
    int polls = 0;
};

bool primaryButtonHeld(GtkWidget* widget)
{
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
    if (!pointer || !root) return false;
    GdkModifierType mask = GdkModifierType(0);
    gdk_device_get_state(pointer, root, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

} // namespace

// The window manager runs the drag and tells us nothing when it ends; the
// button coming up is the end. A drag never outlasts two minutes here.
void MainWindow::whenPointerReleased(std::function<void()> done)
{
    if (!window_ || !primaryButtonHeld(GTK_WIDGET(window_))) {
        done();
        return;
    }
    auto* watch = new ReleaseWatch{GTK_WIDGET(window_), std::move(done)};
    g_object_ref(watch->widget);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 16,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<ReleaseWatch*>(data);
            if (primaryButtonHeld(w->widget) && ++w->polls < 120 * 60) return G_SOURCE_CONTINUE;
            w->done();
            return G_SOURCE_REMOVE;
        },
        watch,
        [](gpointer data) {
            std::unique_ptr<ReleaseWatch> w(static_cast<ReleaseWatch*>(data));
            g_object_unref(w->widget);
        });
}

void MainWindow::show()
{
    if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::hide()
{
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::setFocus()
{
    if (window_) gtk_window_present_with_time(window_, gtk_get_current_event_time());
}

} // namespace reveri::linux_desktop
