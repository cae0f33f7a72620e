#pragma once
// api_request: the page's server requests, and the conventions shared with
// pairing and spoken replies.
#include "api/services.h"
#include "lib/answer.h"

#include <string>
#include <string_view>

namespace reveri::api {

bool checkApiPath(std::string_view path);
// GET, POST, PATCH or DELETE (after upper-casing).
bool isServerMethod(std::string_view upperCased);

// The JSON string under the given members (as the pointer /a/b reads it), if any.
const Json* stringAt(const Json& document, std::initializer_list<const char*> members);
std::string serverErrorMessage(const Json& body);
// The body as JSON; null when empty, incomplete, not JSON or nested too deep.
Json parseBody(bool complete, const std::string& body);

// Deletes the stored token (whatever comes of it) and answers UNAUTHENTICATED.
Answer revokeAndFail(Vault& vault);

Answer apiRequest(Services& services, const std::string& method, const std::string& path, const Json& body);

} // namespace reveri::api
