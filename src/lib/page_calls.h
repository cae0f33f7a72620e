#pragma once
// One call from the page, whatever the bridge it came over: the program's
// commands first, then the shell's operations, else "unknown command".
#include "lib/dispatcher.h"
#include "platform/desktop_shell.h"

#include <optional>
#include <string>

namespace reveri {

struct PageCall {
    std::string name;
    Json args; // an object; {} when the call named none
};

// The call in `message` ({name, args}); nothing when it is not one.
std::optional<PageCall> readPageCall(const Json& message);

inline constexpr const char* kMalformedCallText = "Appel mal formé.";

// `reply` is called once, on the main thread. `shell` may be null (no desktop).
void routePageCall(Dispatcher& dispatcher, DesktopShell* shell, const PageCall& call, Reply reply);

} // namespace reveri
