// The growth benchmark (reveri-server-bench --growth): messages per second
// against an empty database and against one holding a million old rows of
// other accounts.
#pragma once

#include <string>

namespace bench {

int growth_main(int argc, char** argv, const std::string& default_server);

}  // namespace bench
