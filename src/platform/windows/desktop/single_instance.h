#pragma once
// One running copy per user: a named mutex held for the process's life, and a
// message-only window of the first copy that later launches hand their working
// folder and arguments to (they are discarded there; the first copy shows itself).
#include "platform/windows/handles.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reveri::platform::windows {

class SingleInstance {
public:
    // `name` names the lock and the hand-over window (the application id).
    explicit SingleInstance(std::wstring name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process holds the lock (no other copy ran at the time).
    bool isFirst() const { return first_; }

    // First copy: second launches call `onSecondLaunch` on this thread, from
    // its message loop. A description of the failure, or nothing.
    std::optional<std::string> listen(std::function<void()> onSecondLaunch);

    // Later copy: lets the first take the foreground and hands it `workingFolder`
    // and `arguments`; waits up to `patience` for a first copy that is still
    // starting. False when no first copy answered.
    bool handOver(const std::wstring& workingFolder, const std::vector<std::wstring>& arguments,
                  unsigned patienceMs = 5000) const;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::wstring name_;
    UniqueHandle mutex_;
    bool first_ = false;
    HWND window_ = nullptr;
    std::function<void()> onSecondLaunch_;
};

} // namespace reveri::platform::windows
