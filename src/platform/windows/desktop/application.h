#pragma once
// reveri.exe once it holds the single-instance lock: the WebView2 runtime,
// the main window and its page view, then the set-up routine (tray icon,
// click-through), the page's calls, and the message loop until exit.
#include "hit/hit_regions.h"
#include "lib/app_handle.h"
#include "lib/dispatcher.h"
#include "platform/windows/desktop/click_through_window.h"
#include "platform/windows/desktop/message_loop_executor.h"
#include "platform/windows/desktop/native_window.h"
#include "platform/windows/desktop/page_view.h"
#include "platform/windows/desktop/single_instance.h"
#include "platform/windows/desktop/tray_icon.h"
#include "platform/windows/desktop/webview2_loader.h"
#include "platform/windows/desktop/windows_shell.h"

#include <memory>
#include <optional>
#include <string>

namespace reveri::platform::windows {

class Application final : public AppHandle {
public:
    explicit Application(SingleInstance& instance) : instance_(instance) {}

    // Runs until exit; the process status. Start-up failures are written to
    // the error output.
    int run();

    void requestExit() override;
    bool hasWindow() const override { return window_ && window_->handle(); }
    void showMainWindow();

private:
    std::optional<std::string> start();
    std::optional<std::string> createMainWindow();
    void onViewReady(std::unique_ptr<PageView> view, const std::string& failure);
    std::optional<std::string> runSetupRoutine();
    std::optional<LRESULT> onWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void onPageMessage(const std::string& json);
    void emitToPage(std::string_view event, const Json& payload);
    void endWithFailure(const std::string& failure);

    SingleInstance& instance_;
    std::optional<WebView2Loader> loader_;
    std::shared_ptr<hit::HitRegions> hitRegions_ = std::make_shared<hit::HitRegions>();
    std::unique_ptr<MessageLoopExecutor> executor_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<NativeWindow> window_;
    std::unique_ptr<WindowsShell> shell_;
    std::unique_ptr<PageView> view_;
    std::unique_ptr<TrayIcon> tray_;
    std::shared_ptr<ClickThroughWindow> clickThrough_;
    PixelSize lastSize_;
    int status_ = 0;
};

} // namespace reveri::platform::windows
