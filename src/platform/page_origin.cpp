#include "platform/page_origin.h"

#include <string>

namespace reveri {

bool isPageAddress(std::string_view uri)
{
    static const std::string prefix = std::string(kPageOrigin) + "/";
    return uri.starts_with(prefix);
}

} // namespace reveri
