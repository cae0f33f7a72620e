#include "api/commands.h"

namespace reveri::api {
namespace {
Answer unavailable() { return Answer::error("Commande indisponible."); }
} // namespace

Answer isPairedCommand(const CommandArgs&, CommandContext&) { return unavailable(); }
Answer getApiUrlCommand(const CommandArgs&, CommandContext&) { return unavailable(); }
Answer setApiUrlCommand(const CommandArgs&, CommandContext&) { return unavailable(); }
Answer pairCommand(const CommandArgs&, CommandContext&) { return unavailable(); }
Answer unpairCommand(const CommandArgs&, CommandContext&) { return unavailable(); }
Answer apiRequestCommand(const CommandArgs&, CommandContext&) { return unavailable(); }
Answer speakCommand(const CommandArgs&, CommandContext&) { return unavailable(); }

} // namespace reveri::api
