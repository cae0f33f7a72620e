#include "platform/linux/x11_input_shape.h"

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <algorithm>
#include <cmath>

namespace reveri::linux_desktop {
namespace {

// The XInput 2 opcode when the server sends this connection raw presses, else -1.
int selectRawPresses(Display* display)
{
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return -1;
    // 2.1 and later report raw events while another client holds a grab too.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) return -1;
    unsigned char bits[XIMaskLen(XI_RawButtonPress)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    if (XISelectEvents(display, DefaultRootWindow(display), &mask, 1) != Success) return -1;
    XFlush(display);
    return opcode;
}

cairo_region_t* regionOf(const std::vector<hit::ShapeRect>& shape)
{
    cairo_region_t* region = cairo_region_create();
    for (const hit::ShapeRect& r : shape) {
        const cairo_rectangle_int_t rect{r.x, r.y, r.w, r.h};
        cairo_region_union_rectangle(region, &rect);
    }
    return region;
}

} // namespace

std::shared_ptr<X11InputShape> X11InputShape::attach(GtkWindow* window, std::shared_ptr<hit::HitRegions> regions,
                                                     std::function<void()> pressedElsewhere)
{
    std::shared_ptr<X11InputShape> shape(new X11InputShape(window, std::move(regions), std::move(pressedElsewhere)));
    // Regions come from whichever thread ran the command; the shape is set on the main thread.
    std::weak_ptr<X11InputShape> weak = shape;
    shape->regions_->onReplaced([weak] {
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                if (auto self = static_cast<std::weak_ptr<X11InputShape>*>(data)->lock()) self->apply();
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<X11InputShape>(weak),
            [](gpointer data) { delete static_cast<std::weak_ptr<X11InputShape>*>(data); });
    });
    shape->apply();
    return shape;
}

X11InputShape::X11InputShape(GtkWindow* window, std::shared_ptr<hit::HitRegions> regions,
                             std::function<void()> pressedElsewhere)
    : window_(window), regions_(std::move(regions)), pressedElsewhere_(std::move(pressedElsewhere))
{
    if (window_) g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    GdkDisplay* gdk = window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : nullptr;
    if (gdk && GDK_IS_X11_DISPLAY(gdk)) display_.reset(XOpenDisplay(gdk_display_get_name(gdk)));
    if (display_) xiOpcode_ = selectRawPresses(display_.get());
    if (xiOpcode_ >= 0)
        watch_ = g_unix_fd_add(
            ConnectionNumber(display_.get()), G_IO_IN,
            [](gint, GIOCondition, gpointer self) -> gboolean {
                static_cast<X11InputShape*>(self)->takeRawEvents();
                return G_SOURCE_CONTINUE;
            },
            this);
}

X11InputShape::~X11InputShape()
{
    if (watch_) g_source_remove(watch_);
    regions_->onReplaced(nullptr);
    if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void X11InputShape::apply()
{
    const auto regions = regions_->copy();
    if (!window_ || !regions) return;
    auto shape = hit::inputShape(*regions);
    if (applied_ && *applied_ == shape) return;
    if (shape) {
        cairo_region_t* region = regionOf(*shape);
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), region);
        cairo_region_destroy(region);
    } else {
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
    }
    applied_ = std::move(shape);
}

bool X11InputShape::pointerOverShape()
{
    GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
    if (!gdk || !gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
    if (!applied_ || !*applied_) return true; // the whole window takes the pointer
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display_.get(), DefaultRootWindow(display_.get()), &root, &child, &rootX, &rootY, &winX, &winY,
                       &mask))
        return false;
    int left = 0, top = 0;
    gdk_window_get_origin(gdk, &left, &top);
    const int scale = std::max(1, gdk_window_get_scale_factor(gdk));
    const double x = double(rootX) / scale - left, y = double(rootY) / scale - top;
    return std::any_of((*applied_)->begin(), (*applied_)->end(), [&](const hit::ShapeRect& r) {
        return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h;
    });
}

void X11InputShape::takeRawEvents()
{
    bool pressed = false;
    while (XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        const XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type == GenericEvent && cookie.extension == xiOpcode_ && cookie.evtype == XI_RawButtonPress)
            pressed = true;
    }
    if (pressed && pressedElsewhere_ && !pointerOverShape()) pressedElsewhere_();
}

} // namespace reveri::linux_desktop
