#pragma once
// Local files and links: search, reveal, open folders and web or mail links.
#include "lib/command.h"

namespace reveri::files {

Answer findFilesCommand(const CommandArgs& args, CommandContext& context);
// Answers once the file manager has shown the item, or its folder was opened instead.
void revealFileCommand(const CommandArgs& args, CommandContext& context, AnswerLater answer);
Answer openFolderCommand(const CommandArgs& args, CommandContext& context);
Answer openExternalCommand(const CommandArgs& args, CommandContext& context);

} // namespace reveri::files
