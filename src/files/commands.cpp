#include "files/commands.h"

namespace reveri::files {
namespace {
Answer unavailable() { return Answer::error("Commande indisponible."); }
} // namespace

Answer findFilesCommand(const CommandArgs&, CommandContext&) { return unavailable(); }
Answer revealFileCommand(const CommandArgs&, CommandContext&) { return unavailable(); }
Answer openFolderCommand(const CommandArgs&, CommandContext&) { return unavailable(); }
Answer openExternalCommand(const CommandArgs&, CommandContext&) { return unavailable(); }

} // namespace reveri::files
