#include "files/commands.h"

#include "files/actions.h"

namespace reveri::files {

// Runs on a background thread (see the command table); the walk's 4 seconds
// count from the call.
Answer findFilesCommand(const CommandArgs& args, CommandContext& context)
{
    return findFilesAnswer(args.text("query"), [] { return searchRoots(); }, context.calledAt + kMaxWalkTime);
}

void revealFileCommand(const CommandArgs& args, CommandContext&, AnswerLater answer)
{
    const auto opener = makeDesktopOpener();
    revealFile(args.text("path"), searchRoots(), *opener, std::move(answer));
}

Answer openFolderCommand(const CommandArgs& args, CommandContext&)
{
    const auto opener = makeDesktopOpener();
    return openFolder(args.text("kind"), &resolveUserFolder, *opener);
}

Answer openExternalCommand(const CommandArgs& args, CommandContext&)
{
    const auto opener = makeDesktopOpener();
    return openExternal(args.text("url"), *opener);
}

} // namespace reveri::files
