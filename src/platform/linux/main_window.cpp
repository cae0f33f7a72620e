#include "platform/linux/main_window.h"

#include "lib/window_placement.h"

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

MonitorInfo monitorInfo(GdkMonitor* monitor)
{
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

// Moves and resizes follow the pointer here rather than in the window
// manager's own loop: that loop takes the button's release, so the web view
// never sees it and reads the next press as a move with the button still down
// (every second drag would do nothing). The press's implicit grab brings every
// motion and the release to the view wherever the pointer goes.
struct MainWindow::Gesture {
    std::optional<ResizeEdge> edge; // nothing: a move
    std::optional<WindowArea> keepVisible;
    double startX = 0, startY = 0; // the pointer, logical screen pixels
    WindowArea startRect;          // the window, logical screen pixels
    std::vector<gulong> handlers;
};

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
    endGesture();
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
    return monitorInfo(monitor);
}

std::vector<MonitorInfo> MainWindow::monitors()
{
    std::vector<MonitorInfo> list;
    GdkDisplay* display = window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
    if (!display) return list;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (primary) list.push_back(monitorInfo(primary));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor && monitor != primary) list.push_back(monitorInfo(monitor));
    }
    return list;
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

void MainWindow::startDragging(std::optional<WindowArea> keepVisible)
{
    auto gesture = std::make_unique<Gesture>();
    gesture->keepVisible = keepVisible;
    beginGesture(std::move(gesture));
}

void MainWindow::startResizeDragging(ResizeEdge edge)
{
    auto gesture = std::make_unique<Gesture>();
    gesture->edge = edge;
    beginGesture(std::move(gesture));
}

void MainWindow::beginGesture(std::unique_ptr<Gesture> gesture)
{
    endGesture();
    int x = 0, y = 0;
    // A gesture asked for once the button is already up has nothing to follow.
    if (!window_ || !view_ || !primaryButtonHeld(GTK_WIDGET(window_)) || !pointerPosition(GTK_WIDGET(window_), x, y, nullptr))
        return;
    int left = 0, top = 0, width = 0, height = 0;
    gtk_window_get_position(window_, &left, &top);
    gtk_window_get_size(window_, &width, &height);
    gesture->startX = x;
    gesture->startY = y;
    gesture->startRect = {double(left), double(top), double(width), double(height)};
    // Before the view's own handlers, which stop the events; they still get them.
    GtkWidget* view = GTK_WIDGET(view_);
    gesture->handlers = {
        g_signal_connect(view, "motion-notify-event", G_CALLBACK(onGestureMotion), this),
        g_signal_connect(view, "button-release-event", G_CALLBACK(onGestureRelease), this),
        g_signal_connect_swapped(view, "grab-broken-event", G_CALLBACK(+[](MainWindow* self) {
                                     self->endGesture();
                                     return FALSE;
                                 }),
                                 this),
    };
    gesture_ = std::move(gesture);
}

void MainWindow::followPointer(double rootX, double rootY)
{
    if (!gesture_ || !window_) return;
    const Gesture& g = *gesture_;
    const double dx = rootX - g.startX, dy = rootY - g.startY;
    if (g.edge) {
        const WindowArea r = resizedFrom(g.startRect, *g.edge, dx, dy, kMinimumWidth, kMinimumHeight);
        gtk_window_move(window_, int(std::lround(r.x)), int(std::lround(r.y)));
        gtk_window_resize(window_, int(std::lround(r.width)), int(std::lround(r.height)));
        return;
    }
    Placement to{g.startRect.x + dx, g.startRect.y + dy};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    if (GdkMonitor* monitor = g.keepVisible ? gdk_display_get_monitor_at_point(display, int(rootX), int(rootY)) : nullptr) {
        GdkRectangle work;
        gdk_monitor_get_workarea(monitor, &work);
        to = keepPartInside(to, *g.keepVisible, {double(work.x), double(work.y), double(work.width), double(work.height)});
    }
    gtk_window_move(window_, int(std::lround(to.x)), int(std::lround(to.y)));
}

void MainWindow::endGesture()
{
    if (!gesture_) return;
    if (view_)
        for (gulong handler : gesture_->handlers) g_signal_handler_disconnect(view_, handler);
    gesture_.reset();
}

gboolean MainWindow::onGestureMotion(GtkWidget*, GdkEventMotion* event, gpointer self)
{
    static_cast<MainWindow*>(self)->followPointer(event->x_root, event->y_root);
    return FALSE;
}

gboolean MainWindow::onGestureRelease(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) {
        self->followPointer(event->x_root, event->y_root);
        self->endGesture();
    }
    return FALSE;
}

namespace {

struct ReleaseWatch {
    GtkWidget* widget;
    std::function<void()> done;
    int polls = 0;
};

} // namespace

// The button coming up ends a gesture; its release event may never come (a
// grab taken by another client), so the button is also read. A drag never
// outlasts two minutes here.
void MainWindow::whenPointerReleased(std::function<void()> done)
{
    if (!window_ || !primaryButtonHeld(GTK_WIDGET(window_))) {
        endGesture();
        done();
        return;
    }
    // The window outlives the main loop that runs this watch.
    auto* watch = new ReleaseWatch{GTK_WIDGET(window_), [this, done = std::move(done)] {
                                       endGesture();
                                       done();
                                   }};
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
