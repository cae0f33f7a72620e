#pragma once
// Routes one call from the page to its command: exact name, argument
// extraction before anything runs, then the command on its thread.
#include "lib/command.h"
#include "lib/executor.h"

#include <functional>
#include <optional>
#include <span>

namespace reveri {

using Reply = std::function<void(const Answer&)>;

// Validates `args` against `spec`; the error text names the argument and the command.
std::optional<std::string> checkArguments(const CommandSpec& spec, const Json& args, Json& extracted);

class Dispatcher {
public:
    Dispatcher(std::span<const CommandSpec> table, CommandContext context, Executor& executor);

    // False when `name` is not a program command: the caller hands it to the shell.
    // Otherwise `reply` is called exactly once, on the main thread.
    bool dispatch(std::string_view name, const Json& args, Reply reply);

    const CommandSpec* find(std::string_view name) const;

private:
    std::span<const CommandSpec> table_;
    CommandContext context_;
    Executor& executor_;
};

} // namespace reveri
