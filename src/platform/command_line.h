#pragma once
// The program's arguments as UTF-8, whatever the system's code page.
#include <string>
#include <vector>

namespace reveri::platform {

// `argv` as given on Linux; on Windows the wide command line, since the narrow
// one loses every character outside the user's code page.
std::vector<std::string> utf8Arguments(int argc, char** argv);

} // namespace reveri::platform
