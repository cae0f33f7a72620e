#include "util/base64.h"

#include <glib.h>

#include <memory>

namespace reveri::util {

std::string base64Encode(std::string_view bytes)
{
    if (bytes.empty()) return {};
    std::unique_ptr<gchar, decltype(&g_free)> encoded(
        g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()), &g_free);
    return encoded ? std::string(encoded.get()) : std::string();
}

} // namespace reveri::util
