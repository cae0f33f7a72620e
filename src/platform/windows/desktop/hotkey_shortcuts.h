#pragma once
// Global shortcuts through RegisterHotKey on a hidden window of ours. Windows
// reports the press only: the release is the key found up again, looked at
// every 30 ms while it is held.
#include "platform/global_shortcuts.h"
#include "platform/windows/desktop/hotkey_keys.h"
#include "platform/windows/desktop/native_window.h"

#include <map>
#include <memory>

namespace reveri::platform::windows {

class HotkeyShortcuts final : public GlobalShortcuts {
public:
    // Null, with `failure` set, without its window. Main thread only.
    static std::unique_ptr<HotkeyShortcuts> create(Handler handler, std::string& failure);
    ~HotkeyShortcuts() override;

    void add(const std::vector<std::string>& accelerators, Done done) override { done(registerAll(accelerators)); }
    ShellFailure remove(const std::vector<std::string>& accelerators) override;
    void removeAll() override;
    bool has(const std::string& accelerator) const override;

private:
    struct Registration {
        int id = 0;
        std::string text; // as the page registered it
        HotkeyCode code;
    };
    explicit HotkeyShortcuts(Handler handler) : handler_(std::move(handler)) {}
    ShellFailure registerAll(const std::vector<std::string>& accelerators);
    std::optional<LRESULT> onMessage(UINT message, WPARAM wParam);

    Handler handler_;
    std::unique_ptr<NativeWindow> window_;
    std::map<std::string, Registration> registered_; // by canonical text
    int nextId_ = 1;
    std::map<int, UINT> held_; // registration id → key being watched for its release
};

} // namespace reveri::platform::windows
