#include "platform/windows/desktop/application.h"

#include "lib/command.h"
#include "platform/windows/desktop/error_output.h"
#include "platform/windows/desktop/page_channel.h"
#include "platform/windows/desktop/window_rules.h"
#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"
#include "util/profile.h"

#include <shlobj.h>

#include <filesystem>

namespace reveri::platform::windows {
namespace {

constexpr const char* kApplicationId = "fr.reveri.desktop";
constexpr int kAppIconResource = 1;

// The page's browser storage: %LOCALAPPDATA%\fr.reveri.desktop[.profile]\webview.
std::wstring webViewDataFolder()
{
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &raw);
    const CoTaskMemPtr<wchar_t> base(raw);
    if (FAILED(hr) || !base) return {};
    const std::string id = profile::applicationId(kApplicationId, profile::current().value_or(""));
    return (std::filesystem::path(base.get()) / toWide(id) / L"webview").wstring();
}

HICON applicationIcon()
{
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource));
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

} // namespace

int Application::run()
{
    if (const auto failure = start()) {
        writeErrorOutput("erreur au lancement de Reveri Desktop: " + *failure);
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The icon would stay in the tray until the pointer passed over it.
    tray_.reset();
    return status_ != 0 ? status_ : static_cast<int>(message.wParam);
}

std::optional<std::string> Application::start()
{
    if (!profile::current()) return std::string(profile::kVariable) + " : nom de profil invalide";
    // Sizes, the pointer and the click-through regions are all in physical pixels.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    std::string failure;
    loader_ = WebView2Loader::load(failure);
    if (!loader_) return failure;
    const auto runtime = loader_->runtimeVersion(failure);
    if (!runtime) return failure;

    executor_ = MessageLoopExecutor::create(failure);
    if (!executor_) return "file des tâches impossible à créer : " + failure;
    dispatcher_ = std::make_unique<Dispatcher>(programCommands(), CommandContext{*this, *hitRegions_}, *executor_);
    if (const auto listening = instance_.listen([this] { showMainWindow(); }))
        return "garde d’instance unique impossible à mettre en place : " + *listening;

    auto shortcuts = HotkeyShortcuts::create(
        [this](const std::string& text, bool pressed) {
            emitToPage("shortcut", {{"shortcut", text}, {"state", pressed ? "Pressed" : "Released"}});
        },
        failure);
    if (!shortcuts) return "raccourcis globaux indisponibles : " + failure;
    shell_ = std::make_unique<WindowsShell>([this] { return window_ ? window_->handle() : nullptr; },
                                            std::move(shortcuts));
    shell_->webViewVersion = *runtime;
    return createMainWindow();
}

std::optional<std::string> Application::createMainWindow()
{
    const WindowStyles styles = mainWindowStyles();
    std::string failure;
    window_ = NativeWindow::create({.className = L"fr.reveri.desktop.main",
                                    .title = kWindowTitle,
                                    .style = styles.style,
                                    .exStyle = styles.exStyle,
                                    .icon = applicationIcon()},
                                   failure);
    if (!window_) return "fenêtre principale impossible à créer : " + failure;
    window_->setHandler([this](UINT message, WPARAM wParam, LPARAM lParam) {
        return onWindowMessage(message, wParam, lParam);
    });
    const HWND window = window_->handle();
    const UINT dpi = GetDpiForWindow(window);
    SetWindowPos(window, nullptr, 0, 0, physicalPixels(kInitialWidth, dpi), physicalPixels(kInitialHeight, dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);

    PageView::create(
        *loader_, window, webViewDataFolder(), [this](const std::string& json) { onPageMessage(json); },
        [this](std::unique_ptr<PageView> view, std::string viewFailure) { onViewReady(std::move(view), viewFailure); });
    return std::nullopt;
}

void Application::onViewReady(std::unique_ptr<PageView> view, const std::string& failure)
{
    if (!view) {
        endWithFailure("vue web impossible à créer : " + failure);
        return;
    }
    view_ = std::move(view);
    if (GetForegroundWindow() == window_->handle()) view_->focus();
    if (const auto setupFailure = runSetupRoutine()) endWithFailure(*setupFailure);
}

std::optional<std::string> Application::runSetupRoutine()
{
    std::string failure;
    tray_ = TrayIcon::create(applicationIcon(), {[this] { showMainWindow(); }, [this] { requestExit(); }}, failure);
    if (!tray_) return failure;
    // The microphone handler came with the view (page_view.cpp).
    clickThrough_ = std::make_shared<ClickThroughWindow>();
    clickThrough_->watch(window_->handle());
    hitRegions_->onReplaced([clickThrough = clickThrough_] { clickThrough->wake(); });
    hit::startClickThroughPoller(hitRegions_, clickThrough_);
    return std::nullopt;
}

void Application::endWithFailure(const std::string& failure)
{
    writeErrorOutput("Reveri Desktop n’a pas pu démarrer : " + failure);
    status_ = 1;
    window_.reset(); // no window stays open
    PostQuitMessage(1);
}

std::optional<LRESULT> Application::onWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND window = window_ ? window_->handle() : nullptr;
    if (view_ && view_->handleInput(window, message, wParam, lParam)) return 0;
    switch (message) {
    case WM_NCCALCSIZE:
        if (!wParam) return std::nullopt;
        if (IsZoomed(window)) {
            // Maximised, the sizing frame would hang over the screen's edges.
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
            const UINT dpi = GetDpiForWindow(window);
            const int frameX = GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
            const int frameY = GetSystemMetricsForDpi(SM_CYFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
            InflateRect(&params->rgrc[0], -frameX, -frameY);
        }
        return 0; // no frame, no caption: the client area is the whole window
    case WM_GETMINMAXINFO: {
        if (!window) return std::nullopt;
        const PixelSize minimum = minimumWindowSize(GetDpiForWindow(window));
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {minimum.width, minimum.height};
        return 0;
    }
    case WM_MOVING:
        if (!shell_) return std::nullopt;
        shell_->keepVisibleWhileMoving(*reinterpret_cast<RECT*>(lParam));
        return TRUE;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        if (view_) view_->fitTo(window);
        const PixelSize size = shell_->innerSize();
        if (wParam != SIZE_MINIMIZED && (size.width != lastSize_.width || size.height != lastSize_.height)) {
            lastSize_ = size;
            emitToPage("window.resized", {{"width", size.width}, {"height", size.height}});
        }
        return 0;
    }
    case WM_SETFOCUS:
        if (view_) view_->focus();
        return 0;
    case WM_ERASEBKGND:
        return 1; // the page paints everything, transparent where it draws nothing
    case WM_DESTROY:
        // The system's close request closes the last window: the application ends.
        if (clickThrough_) clickThrough_->watch(nullptr);
        PostQuitMessage(0);
        return 0;
    default:
        return std::nullopt;
    }
}

void Application::onPageMessage(const std::string& json)
{
    const ChannelMessage message = readChannelMessage(json);
    if (!message.id) return; // nothing to answer to
    const std::int64_t id = *message.id;
    const Reply reply = [this, id](const Answer& answer) {
        if (view_) view_->post(answerMessage(id, answer));
    };
    if (!message.call.ok()) {
        reply(Answer::error(message.call.error()));
        return;
    }
    routePageCall(*dispatcher_, shell_.get(), message.call.value(), reply);
}

void Application::emitToPage(std::string_view event, const Json& payload)
{
    if (view_) view_->post(eventMessage(event, payload));
}

void Application::showMainWindow()
{
    if (!hasWindow()) return;
    shell_->show();
    shell_->setFocus();
}

void Application::requestExit()
{
    // From any thread: the loop ends on the main thread.
    executor_->runOnMain([] { PostQuitMessage(0); });
}

} // namespace reveri::platform::windows
