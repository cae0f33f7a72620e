#include "platform/main_loop.h"

#include <glib.h>

namespace reveri::platform {

void runEventsUntil(const std::function<bool()>& done)
{
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

} // namespace reveri::platform
