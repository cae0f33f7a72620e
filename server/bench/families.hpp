// The open-loop families benchmark (reveri-server-bench --families N|auto).
#pragma once

#include <string>

namespace bench {

int families_main(int argc, char** argv, const std::string& default_server);

}  // namespace bench
