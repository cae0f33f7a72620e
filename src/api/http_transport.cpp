/*
 * Names a failed transfer; callers rule out Ok first, since it would read "OFFLINE" too.
 */
#include "api/http_client.h"

namespace reveri::api::http {

std::string transportErrorCode(Transport transport)
{
    return transport == Transport::Timeout ? "TIMEOUT" : "OFFLINE";
}

} // namespace reveri::api::http
