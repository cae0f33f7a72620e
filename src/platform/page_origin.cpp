#include "platform/page_origin.h"

namespace reveri {

bool isPageAddress(std::string_view uri)
{
    constexpr std::string_view prefix = "reveri://app/";
    return uri.starts_with(prefix);
}

} // namespace reveri
