#pragma once
#include "lib/command.h"

namespace reveri::hit {

Answer setHitRegionsCommand(const CommandArgs& args, CommandContext& context);

} // namespace reveri::hit
