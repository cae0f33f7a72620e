#pragma once
// The error output of a GUI program: the handle it was started with when there
// is one (a redirected stream, Wine's terminal), else the console of the
// program that started it. Nothing is written when neither exists.
#include <string_view>

namespace reveri::platform::windows {

void writeErrorOutput(std::string_view utf8Line);

} // namespace reveri::platform::windows
