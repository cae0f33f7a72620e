/*
 * Connects the page's commands to the functions that do the work. The handlers pick out named
 * arguments, add the process-wide services and hand back an Answer, keeping no state of their own.
 */
#include "api/commands.h"

#include "api/pairing.h"
#include "api/proxy.h"
#include "api/services.h"
#include "api/speech.h"

namespace reveri::api {

Answer isPairedCommand(const CommandArgs&, CommandContext&) { return isPaired(processServices()); }

Answer getApiUrlCommand(const CommandArgs&, CommandContext&)
{
    auto address = processServices().settings.readServerAddress();
    if (!address.ok()) return Answer::error(address.error());
    return Answer::value(std::move(address.value()));
}

Answer setApiUrlCommand(const CommandArgs& args, CommandContext&)
{
    // The optional is set on failure, so a true test means the error text; success becomes a null
    // value.
    if (auto failure = processServices().settings.setServerAddress(args.text("url"))) return Answer::error(*failure);
    return Answer::value(nullptr);
}

Answer pairCommand(const CommandArgs& args, CommandContext&)
{
    return pair(processServices(), args.text("code"), args.text("deviceName"));
}

Answer unpairCommand(const CommandArgs&, CommandContext& context)
{
    // Passing calledAt, not the current time, makes any wait before this handler count against
    // unpair's time limit.
    return unpair(processServices(), context.calledAt);
}

Answer apiRequestCommand(const CommandArgs& args, CommandContext&)
{
    return apiRequest(processServices(), args.text("method"), args.text("path"), args.json("body"));
}

Answer speakCommand(const CommandArgs& args, CommandContext&)
{
    return speak(processServices(), args.text("messageUuid"), args.optionalText("appearance"));
}

} // namespace reveri::api
