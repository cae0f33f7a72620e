#include "platform/user_places.h"

#include <glib.h>

namespace reveri::platform {

std::optional<std::filesystem::path> userConfigBase()
{
    const gchar* base = g_get_user_config_dir();
    if (!base || !*base) return std::nullopt;
    return std::filesystem::path(base);
}

std::string computerName()
{
    const gchar* host = g_get_host_name();
    return host ? host : "";
}

} // namespace reveri::platform
