// Runs one program command from a terminal through the app's own dispatcher:
//   reveri-cmd NAME ['{"arg": …}']
// Prints the JSON value (exit 0) or the error text (exit 1). Commands that need
// the window answer an error, as there is none here.
#include "hit/hit_regions.h"
#include "lib/app_handle.h"
#include "lib/dispatcher.h"
#include "platform/command_line.h"
#include "platform/main_loop.h"

#include <iostream>

int main(int argc, char** argv)
{
    const std::vector<std::string> argument = reveri::platform::utf8Arguments(argc, argv);
    if (argument.size() < 2 || argument.size() > 3) {
        std::cerr << "usage: reveri-cmd NAME ['JSON arguments']\n";
        return 2;
    }
    reveri::Json args = reveri::Json::object();
    if (argument.size() == 3) {
        args = reveri::Json::parse(argument[2], nullptr, false);
        if (args.is_discarded() || !args.is_object()) {
            std::cerr << "reveri-cmd: the arguments must be a JSON object\n";
            return 2;
        }
    }

    reveri::NullApp app;
    reveri::hit::HitRegions regions;
    reveri::InlineExecutor executor;
    reveri::Dispatcher dispatcher(reveri::programCommands(), {app, regions}, executor);

    int status = 1;
    bool answered = false;
    const bool known = dispatcher.dispatch(argument[1], args, [&](const reveri::Answer& answer) {
        answered = true;
        if (answer.ok()) {
            std::cout << answer.value().dump(2) << "\n";
            status = 0;
        } else {
            std::cout << answer.error() << "\n";
        }
    });
    if (!known) {
        std::cout << "Commande inconnue : « " << argument[1] << " »." << "\n";
        return 1;
    }
    // Commands that answer later (reveal_file) do so from the main loop.
    reveri::platform::runEventsUntil([&] { return answered; });
    return status;
}
