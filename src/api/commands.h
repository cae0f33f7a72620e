/*
 * Declares the handlers with one common signature, so that a caller can treat them alike:
 * arguments and call context go in, and an Answer with a value or an error comes out.
 */
#pragma once
// Server-facing commands: address, pairing, requests, spoken replies.
#include "lib/command.h"

namespace reveri::api {

Answer isPairedCommand(const CommandArgs& args, CommandContext& context);
Answer getApiUrlCommand(const CommandArgs& args, CommandContext& context);
Answer setApiUrlCommand(const CommandArgs& args, CommandContext& context);
Answer pairCommand(const CommandArgs& args, CommandContext& context);
Answer unpairCommand(const CommandArgs& args, CommandContext& context);
Answer apiRequestCommand(const CommandArgs& args, CommandContext& context);
Answer speakCommand(const CommandArgs& args, CommandContext& context);

} // namespace reveri::api
