#pragma once
// The running application: single instance, the main window, the set-up
// routine and the page's calls.
#include "hit/hit_regions.h"
#include "lib/app_handle.h"
#include "lib/dispatcher.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/gtk_executor.h"
#include "platform/linux/linux_shell.h"
#include "platform/linux/main_window.h"
#include "platform/linux/tray.h"
#include "platform/linux/web_view.h"
#include "platform/linux/x11_input_shape.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace reveri {

inline constexpr const char* kApplicationId = "fr.reveri.desktop";

class Application final : public AppHandle {
public:
    Application();
    ~Application() override;

    // Runs until exit; returns the process status.
    int run(int argc, char** argv);

    void requestExit() override;
    bool hasWindow() const override { return window_ && window_->window(); }

    // Shows the main window and gives it the focus; nothing when there is none.
    void showMainWindow();

    // Called once the main window and its page view exist (test builds attach
    // their automation channel here).
    std::function<void(WebKitWebView*)> onWindowCreated;

private:
    static void onActivate(GApplication*, gpointer self);
    bool createMainWindow(std::string& failure);
    bool runSetupRoutine(std::string& failure);
    void onPageCall(const std::string& messageJson, std::shared_ptr<linux_desktop::PageReply> reply);
    void emitToPage(const std::string& event, const Json& payload);

    linux_desktop::GObjectPtr<GtkApplication> app_;
    // Shared with the commands and the window's input shape.
    std::shared_ptr<hit::HitRegions> hitRegions_ = std::make_shared<hit::HitRegions>();
    linux_desktop::GtkExecutor executor_;
    Dispatcher dispatcher_;
    std::unique_ptr<linux_desktop::MainWindow> window_;
    std::unique_ptr<linux_desktop::LinuxShell> shell_;
    std::unique_ptr<linux_desktop::Tray> tray_;
    std::shared_ptr<linux_desktop::X11InputShape> inputShape_;
    bool started_ = false;
    int status_ = 0;
};

} // namespace reveri
