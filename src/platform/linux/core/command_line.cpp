#include "platform/command_line.h"

namespace reveri::platform {

std::vector<std::string> utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

} // namespace reveri::platform
