#pragma once
// One call from the page, whatever the bridge it came over: the program's
// commands first, then the shell's operations, else "unknown command".
#include "api/result.h"
#include "lib/dispatcher.h"
#include "platform/desktop_shell.h"

#include <string>

namespace reveri {

struct PageCall {
    std::string name;
    Json args; // an object; {} when the call named none
};

inline constexpr const char* kMalformedCallText = "Appel mal formé.";
inline constexpr const char* kTooDeepCallText = "Appel refusé : arguments imbriqués sur plus de 512 niveaux.";

// The call in `message` ({name, args}), or why it is refused: not a call
// (kMalformedCallText), or arguments nested deeper than the server's answers
// may be (kTooDeepCallText). Copying, checking and answering all recurse once
// per level, so the depth is measured first, without recursing.
api::Result<PageCall> readPageCall(const Json& message);

// `reply` is called once, on the main thread. `shell` may be null (no desktop).
void routePageCall(Dispatcher& dispatcher, DesktopShell* shell, const PageCall& call, Reply reply);

} // namespace reveri
