#pragma once
// The page's web view: WebView2 hosted by composition in the main window
// (a DirectComposition visual, transparent background), the page served from
// the embedded assets on our private origin, the bridge over the web view's
// message channel, the origin lock and the microphone permission. Every
// decision is page_channel's; this only connects WebView2 to it.
#include "platform/windows/desktop/webview2_loader.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace reveri::platform::windows {

class PageView {
public:
    // The JSON text of a message from our page, on the main thread.
    using MessageHandler = std::function<void(const std::string& json)>;
    // Called once on the main thread: the view, or a description of the failure.
    using Ready = std::function<void(std::unique_ptr<PageView> view, std::string failure)>;

    // Starts creating the view in `window` (STA main thread); the page starts
    // loading once it exists. `dataFolder` keeps the page's browser storage.
    static void create(const WebView2Loader& loader, HWND window, const std::wstring& dataFolder,
                       MessageHandler onMessage, Ready ready);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    // Sends a JSON message to the page.
    void post(const std::string& json);
    // The window's client area changed.
    void fitTo(HWND window);
    // A window message for the view (mouse input, cursor); true when it was taken.
    bool handleInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void focus();

    // The WebView2 objects behind the view (page_view.cpp).
    struct Parts;

private:
    explicit PageView(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

} // namespace reveri::platform::windows
