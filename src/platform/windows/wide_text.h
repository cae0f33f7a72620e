#pragma once
// The host keeps text as UTF-8; Windows' wide functions take UTF-16.
#include <string>
#include <string_view>

namespace reveri::platform::windows {

// Ill-formed input becomes U+FFFD, as the system converter does.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// The system's message for an error code (GetLastError, HRESULT), without the trailing line break.
std::string systemMessage(unsigned long code);

} // namespace reveri::platform::windows
