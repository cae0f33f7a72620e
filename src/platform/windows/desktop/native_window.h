#pragma once
// A window of ours whose messages go to a function: the main window, and the
// hidden windows that receive the tray's, the hotkeys' and the executor's
// messages. Destroyed with the object.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace reveri::platform::windows {

class NativeWindow {
public:
    // Nothing: the system's default handling.
    using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM, LPARAM)>;
    struct Options {
        const wchar_t* className = L"";
        const wchar_t* title = L"";
        DWORD style = 0;
        DWORD exStyle = 0;
        HWND parent = nullptr; // HWND_MESSAGE: a message-only window
        int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = 0, height = 0;
        HICON icon = nullptr;
    };

    // Null, with `failure` set, when the window cannot be made. `handler`
    // may be set later, before the window is shown.
    static std::unique_ptr<NativeWindow> create(const Options& options, std::string& failure);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Null once the window is gone (the system's close request destroys it).
    HWND handle() const { return window_; }

private:
    NativeWindow() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    Handler handler_;
};

} // namespace reveri::platform::windows
