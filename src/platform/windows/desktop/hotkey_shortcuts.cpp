#include "platform/windows/desktop/hotkey_shortcuts.h"

#include "platform/accelerator.h"

namespace reveri::platform::windows {
namespace {

constexpr UINT kReleaseLookMs = 30;

std::string quoted(const std::string& text) { return "« " + text + " »"; }

bool keyDown(UINT virtualKey) { return (GetAsyncKeyState(static_cast<int>(virtualKey)) & 0x8000) != 0; }

} // namespace

std::unique_ptr<HotkeyShortcuts> HotkeyShortcuts::create(Handler handler, std::string& failure)
{
    std::unique_ptr<HotkeyShortcuts> shortcuts(new HotkeyShortcuts(std::move(handler)));
    shortcuts->window_ = NativeWindow::create({.className = L"fr.reveri.desktop.hotkeys", .parent = HWND_MESSAGE}, failure);
    if (!shortcuts->window_) return nullptr;
    shortcuts->window_->setHandler(
        [self = shortcuts.get()](UINT message, WPARAM wParam, LPARAM) { return self->onMessage(message, wParam); });
    return shortcuts;
}

HotkeyShortcuts::~HotkeyShortcuts() { removeAll(); }

ShellFailure HotkeyShortcuts::registerAll(const std::vector<std::string>& accelerators)
{
    std::vector<std::pair<std::string, Registration>> parsed;
    for (const std::string& text : accelerators) {
        const auto parse = parseAccelerator(text);
        if (!parse.accelerator) return parse.error;
        const auto code = hotkeyCodeFor(*parse.accelerator);
        if (!code) return "Touche absente du clavier : " + quoted(text) + ".";
        parsed.push_back({canonicalText(*parse.accelerator), Registration{0, text, *code}});
    }
    std::vector<std::string> registeredNow;
    for (auto& [key, registration] : parsed) {
        if (auto it = registered_.find(key); it != registered_.end()) {
            it->second.text = registration.text; // registering again only renames
            continue;
        }
        registration.id = nextId_++;
        if (!RegisterHotKey(window_->handle(), registration.id, registration.code.modifiers,
                            registration.code.virtualKey)) {
            for (const std::string& undo : registeredNow) {
                UnregisterHotKey(window_->handle(), registered_.at(undo).id);
                registered_.erase(undo);
            }
            return "Raccourci déjà utilisé par une autre application : " + quoted(registration.text) + ".";
        }
        registered_.emplace(key, registration);
        registeredNow.push_back(key);
    }
    return std::nullopt;
}

ShellFailure HotkeyShortcuts::remove(const std::vector<std::string>& accelerators)
{
    std::vector<std::string> keys;
    for (const std::string& text : accelerators) {
        const auto parse = parseAccelerator(text);
        if (!parse.accelerator) return parse.error;
        keys.push_back(canonicalText(*parse.accelerator));
    }
    for (const std::string& key : keys) {
        if (auto it = registered_.find(key); it != registered_.end()) {
            UnregisterHotKey(window_->handle(), it->second.id);
            KillTimer(window_->handle(), static_cast<UINT_PTR>(it->second.id));
            held_.erase(it->second.id);
            registered_.erase(it);
        }
    }
    return std::nullopt;
}

void HotkeyShortcuts::removeAll()
{
    if (window_ && window_->handle())
        for (const auto& [key, registration] : registered_) {
            UnregisterHotKey(window_->handle(), registration.id);
            KillTimer(window_->handle(), static_cast<UINT_PTR>(registration.id));
        }
    registered_.clear();
    held_.clear();
}

bool HotkeyShortcuts::has(const std::string& accelerator) const
{
    const auto parse = parseAccelerator(accelerator);
    return parse.accelerator && registered_.count(canonicalText(*parse.accelerator)) > 0;
}

std::optional<LRESULT> HotkeyShortcuts::onMessage(UINT message, WPARAM wParam)
{
    if (message != WM_HOTKEY && message != WM_TIMER) return std::nullopt;
    const int id = static_cast<int>(wParam);
    const Registration* registration = nullptr;
    for (const auto& [key, r] : registered_)
        if (r.id == id) registration = &r;
    if (!registration) return 0;
    const std::string text = registration->text; // the handler may unregister it
    if (message == WM_HOTKEY) {
        if (held_.count(id)) return 0; // still held: no second press
        held_[id] = registration->code.virtualKey;
        SetTimer(window_->handle(), static_cast<UINT_PTR>(id), kReleaseLookMs, nullptr);
        handler_(text, true);
        return 0;
    }
    if (keyDown(held_[id])) return 0;
    KillTimer(window_->handle(), static_cast<UINT_PTR>(id));
    held_.erase(id);
    handler_(text, false);
    return 0;
}

} // namespace reveri::platform::windows
