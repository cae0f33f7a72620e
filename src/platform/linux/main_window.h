#pragma once
// The companion's one window: borderless, transparent, always on top, no
// taskbar entry, holding the page's web view.
#include "platform/desktop_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reveri::linux_desktop {

inline constexpr int kInitialWidth = 460;
inline constexpr int kInitialHeight = 620;
inline constexpr int kMinimumWidth = 400;
inline constexpr int kMinimumHeight = 500;

class MainWindow {
public:
    using ResizedHandler = std::function<void(PixelSize)>;

    // The window belongs to `app` (closing it ends the application).
    MainWindow(GtkApplication* app, WebKitWebView* view, ResizedHandler onResized);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Null once the window has been destroyed.
    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }

    void showAndFocus();

    bool isMaximized();
    double scaleFactor();
    PixelSize innerSize();
    PixelSize outerSize();
    PixelPoint outerPosition();
    std::optional<MonitorInfo> currentMonitor();
    std::vector<MonitorInfo> monitors();
    void setLogicalSize(double width, double height);
    void setPosition(PixelPoint position);
    void maximize();
    void unmaximize();
    void startDragging(std::optional<WindowArea> keepVisible);
    void startResizeDragging(ResizeEdge edge);
    void whenPointerReleased(std::function<void()> done);
    void show();
    void hide();
    void setFocus();

private:
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
    // A move or resize that follows the pointer while the button is held.
    struct Gesture;
    void beginGesture(std::unique_ptr<Gesture> gesture);
    void followPointer(double rootX, double rootY);
    void endGesture();
    static gboolean onGestureMotion(GtkWidget*, GdkEventMotion*, gpointer self);
    static gboolean onGestureRelease(GtkWidget*, GdkEventButton*, gpointer self);
    std::unique_ptr<Gesture> gesture_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    ResizedHandler onResized_;
    PixelSize lastSize_;
};

} // namespace reveri::linux_desktop
