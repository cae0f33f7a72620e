#include "platform/windows/desktop/single_instance.h"

#include "platform/windows/wide_text.h"

namespace reveri::platform::windows {
namespace {

// Tells our hand-over apart from any other WM_COPYDATA.
constexpr ULONG_PTR kHandOverTag = 0x52455645; // "REVE"

std::wstring windowClassName(const std::wstring& name) { return name + L".handover"; }

} // namespace

SingleInstance::SingleInstance(std::wstring name) : name_(std::move(name))
{
    // "Local\": one copy per user session.
    const std::wstring lockName = L"Local\\" + name_;
    mutex_ = adoptHandle(CreateMutexW(nullptr, TRUE, lockName.c_str()));
    first_ = mutex_ && GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance()
{
    if (window_) DestroyWindow(window_);
    if (first_ && mutex_) ReleaseMutex(mutex_.get());
}

std::optional<std::string> SingleInstance::listen(std::function<void()> onSecondLaunch)
{
    onSecondLaunch_ = std::move(onSecondLaunch);
    const std::wstring className = windowClassName(name_);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &SingleInstance::windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return systemMessage(GetLastError());
    window_ = CreateWindowExW(0, className.c_str(), name_.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, this);
    if (!window_) return systemMessage(GetLastError());
    return std::nullopt;
}

LRESULT CALLBACK SingleInstance::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (data && data->dwData == kHandOverTag && self) {
            // The folder and arguments are not used: a second launch only shows the companion.
            if (self->onSecondLaunch_) self->onSecondLaunch_();
            return TRUE;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool SingleInstance::handOver(const std::wstring& workingFolder, const std::vector<std::wstring>& arguments,
                              unsigned patienceMs) const
{
    // NUL-separated: the folder, then each argument.
    std::wstring payload = workingFolder;
    payload.push_back(L'\0');
    for (const std::wstring& argument : arguments) {
        payload += argument;
        payload.push_back(L'\0');
    }
    const std::wstring className = windowClassName(name_);
    const ULONGLONG giveUpAt = GetTickCount64() + patienceMs;
    for (;;) {
        if (HWND first = FindWindowExW(HWND_MESSAGE, nullptr, className.c_str(), nullptr)) {
            DWORD firstProcess = 0;
            GetWindowThreadProcessId(first, &firstProcess);
            // Only the process we hand over to may take the foreground from us.
            AllowSetForegroundWindow(firstProcess);
            COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(payload.size() * sizeof(wchar_t)), payload.data()};
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                    patienceMs, &result) &&
                result == TRUE)
                return true;
        }
        if (GetTickCount64() >= giveUpAt) return false;
        // The first copy holds the lock but may not have its window yet.
        Sleep(50);
    }
}

} // namespace reveri::platform::windows
