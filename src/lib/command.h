#pragma once
// A program command: its exact name, typed arguments, thread and body.
#include "lib/answer.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reveri {

class AppHandle;
namespace hit {
class HitRegions;
}

enum class ArgKind {
    Text,         // a JSON string
    OptionalText, // a JSON string, null, or absent (read as null)
    AnyJson,      // any JSON value; absent is read as null
    HitRegions,   // a list of {x, y, w, h} numbers
};

enum class RunOn { Main, Background };

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// Shared state the dispatcher hands to every command, and when this call was made.
struct CommandContext {
    AppHandle& app;
    hit::HitRegions& hitRegions;
    // Set by the dispatcher as the call arrives: a command that bounds its own
    // time counts from here, so time spent waiting for a thread is included.
    std::chrono::steady_clock::time_point calledAt = std::chrono::steady_clock::now();
};

// The argument object after extraction: every declared key is present with its type.
class CommandArgs {
public:
    explicit CommandArgs(Json object) : object_(std::move(object)) {}
    std::string text(std::string_view key) const { return object_.at(std::string(key)).get<std::string>(); }
    // Empty optional for null.
    std::optional<std::string> optionalText(std::string_view key) const
    {
        const Json& v = object_.at(std::string(key));
        if (v.is_null()) return std::nullopt;
        return v.get<std::string>();
    }
    const Json& json(std::string_view key) const { return object_.at(std::string(key)); }

private:
    Json object_;
};

using CommandBody = Answer (*)(const CommandArgs&, CommandContext&);
// A main-thread command that starts some work and answers once it knows the
// outcome, through `answer`, exactly once, on the main thread.
using AnswerLater = std::function<void(Answer)>;
using LaterCommandBody = void (*)(const CommandArgs&, CommandContext&, AnswerLater answer);

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    RunOn runOn; // a LaterCommandBody always starts on the main thread
    std::variant<CommandBody, LaterCommandBody> body;
};

// The complete table of the program's own commands.
const std::vector<CommandSpec>& programCommands();

} // namespace reveri
