#include "platform/windows/desktop/native_window.h"

#include "platform/windows/wide_text.h"

namespace reveri::platform::windows {

std::unique_ptr<NativeWindow> NativeWindow::create(const Options& options, std::string& failure)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &NativeWindow::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = options.className;
    windowClass.hIcon = options.icon;
    windowClass.hIconSm = options.icon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        failure = systemMessage(GetLastError());
        return nullptr;
    }
    std::unique_ptr<NativeWindow> window(new NativeWindow());
    // The procedure learns its object from the creation parameter.
    if (!CreateWindowExW(options.exStyle, options.className, options.title, options.style, options.x, options.y,
                         options.width, options.height, options.parent, nullptr, windowClass.hInstance,
                         window.get())) {
        failure = systemMessage(GetLastError());
        return nullptr;
    }
    return window;
}

NativeWindow::~NativeWindow()
{
    if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK NativeWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<NativeWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (self->handler_)
        if (const auto result = self->handler_(message, wParam, lParam)) return *result;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace reveri::platform::windows
