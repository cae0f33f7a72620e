#pragma once
// Reading the Exec key of a desktop entry the way a desktop launches it:
// double-quoted arguments with \" \` \$ \\ escapes, then field codes (%f, %U…)
// expanded to nothing and %% to %.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reveri::platform {

// The program and its arguments; no value for an unterminated quote, an empty
// command or a program that is itself a field code.
std::optional<std::vector<std::string>> execArguments(std::string_view exec);

} // namespace reveri::platform
