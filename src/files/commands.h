#pragma once
// Local files and links: search, reveal, open folders and web or mail links.
#include "lib/command.h"

namespace reveri::files {

Answer findFilesCommand(const CommandArgs& args, CommandContext& context);
Answer revealFileCommand(const CommandArgs& args, CommandContext& context);
Answer openFolderCommand(const CommandArgs& args, CommandContext& context);
Answer openExternalCommand(const CommandArgs& args, CommandContext& context);

} // namespace reveri::files
