#include "platform/command_line.h"

#include "platform/windows/wide_text.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

namespace reveri::platform {

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                             &LocalFree);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(windows::toUtf8(wide.get()[i]));
    return arguments;
}

} // namespace reveri::platform
