#include "files/commands.h"

#include "files/actions.h"

namespace reveri::files {

// Runs on the background pool (see the command table).
Answer findFilesCommand(const CommandArgs& args, CommandContext&)
{
    return findFilesAnswer(args.text("query"), [] { return searchRoots(); });
}

Answer revealFileCommand(const CommandArgs& args, CommandContext&)
{
    const auto opener = makeDesktopOpener();
    return revealFile(args.text("path"), searchRoots(), *opener);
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
