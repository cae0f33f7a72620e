#include "platform/main_loop.h"

#include <windows.h>

namespace reveri::platform {

void runEventsUntil(const std::function<bool()>& done)
{
    // Messages sent from other threads and processes are handled while
    // waiting and peeking, without a posted message to return for, so the
    // condition is checked again after every wake-up.
    while (!done()) {
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

} // namespace reveri::platform
