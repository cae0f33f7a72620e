// The program's command table: every name the page may call, its arguments and thread.
#include "api/commands.h"
#include "files/commands.h"
#include "hit/commands.h"
#include "lib/app_handle.h"
#include "lib/command.h"

namespace reveri {
namespace {

Answer quitCommand(const CommandArgs&, CommandContext& context)
{
    context.app.requestExit();
    return Answer::value(nullptr);
}

} // namespace

const std::vector<CommandSpec>& programCommands()
{
    using enum ArgKind;
    static const std::vector<CommandSpec> table = {
        {"is_paired", {}, RunOn::Background, &api::isPairedCommand},
        {"get_api_url", {}, RunOn::Main, &api::getApiUrlCommand},
        {"set_api_url", {{"url", Text}}, RunOn::Main, &api::setApiUrlCommand},
        {"pair", {{"code", Text}, {"deviceName", Text}}, RunOn::Background, &api::pairCommand},
        {"unpair", {}, RunOn::Background, &api::unpairCommand},
        {"api_request", {{"method", Text}, {"path", Text}, {"body", AnyJson}}, RunOn::Background,
         &api::apiRequestCommand},
        {"speak", {{"messageUuid", Text}, {"appearance", OptionalText}}, RunOn::Background, &api::speakCommand},
        {"find_files", {{"query", Text}}, RunOn::Background, &files::findFilesCommand},
        {"reveal_file", {{"path", Text}}, RunOn::Main, &files::revealFileCommand},
        {"open_folder", {{"kind", Text}}, RunOn::Main, &files::openFolderCommand},
        {"open_external", {{"url", Text}}, RunOn::Main, &files::openExternalCommand},
        {"set_hit_regions", {{"regions", HitRegions}}, RunOn::Main, &hit::setHitRegionsCommand},
        {"quit", {}, RunOn::Main, &quitCommand},
    };
    return table;
}

} // namespace reveri
