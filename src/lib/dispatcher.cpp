#include "lib/dispatcher.h"

#include <memory>

namespace reveri {
namespace {

const char* expectedWhat(ArgKind kind)
{
    switch (kind) {
    case ArgKind::Text: return "un texte";
    case ArgKind::OptionalText: return "un texte ou null";
    case ArgKind::AnyJson: return "une valeur JSON";
    case ArgKind::HitRegions: return "une liste de zones {x, y, w, h}";
    }
    return "";
}

bool isHitRegionList(const Json& v)
{
    if (!v.is_array()) return false;
    for (const Json& r : v) {
        if (!r.is_object()) return false;
        for (const char* k : {"x", "y", "w", "h"}) {
            auto it = r.find(k);
            if (it == r.end() || !it->is_number()) return false;
        }
    }
    return true;
}

bool hasKind(const Json& v, ArgKind kind)
{
    switch (kind) {
    case ArgKind::Text: return v.is_string();
    case ArgKind::OptionalText: return v.is_string() || v.is_null();
    case ArgKind::AnyJson: return true;
    case ArgKind::HitRegions: return isHitRegionList(v);
    }
    return false;
}

bool absentMeansNull(ArgKind kind) { return kind == ArgKind::OptionalText || kind == ArgKind::AnyJson; }

} // namespace

std::optional<std::string> checkArguments(const CommandSpec& spec, const Json& args, Json& extracted)
{
    extracted = Json::object();
    const Json empty = Json::object();
    const Json& object = args.is_object() ? args : empty;
    for (const ArgSpec& arg : spec.args) {
        const std::string key(arg.key);
        auto it = object.find(key);
        if (it == object.end()) {
            if (absentMeansNull(arg.kind)) {
                extracted[key] = nullptr;
                continue;
            }
            return "Argument « " + key + " » manquant pour la commande « " + std::string(spec.name) + " ».";
        }
        if (!hasKind(*it, arg.kind))
            return "Argument « " + key + " » invalide pour la commande « " + std::string(spec.name) +
                   " » : " + expectedWhat(arg.kind) + " est attendu.";
        extracted[key] = *it;
    }
    return std::nullopt;
}

Dispatcher::Dispatcher(std::span<const CommandSpec> table, CommandContext context, Executor& executor)
    : table_(table), context_(context), executor_(executor)
{
}

const CommandSpec* Dispatcher::find(std::string_view name) const
{
    for (const CommandSpec& spec : table_)
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    return nullptr;
}

bool Dispatcher::dispatch(std::string_view name, const Json& args, Reply reply)
{
    const CommandSpec* spec = find(name);
    if (!spec) return false;

    CommandContext context = context_;
    context.calledAt = std::chrono::steady_clock::now();

    Json extracted;
    if (auto refusal = checkArguments(*spec, args, extracted)) {
        reply(Answer::error(*refusal));
        return true;
    }

    if (const auto* later = std::get_if<LaterCommandBody>(&spec->body)) {
        CommandArgs commandArgs(std::move(extracted));
        (*later)(commandArgs, context, [reply = std::move(reply)](Answer answer) { reply(answer); });
        return true;
    }
    const CommandBody body = std::get<CommandBody>(spec->body);
    if (spec->runOn == RunOn::Main) {
        CommandArgs commandArgs(std::move(extracted));
        reply(body(commandArgs, context));
        return true;
    }

    auto shared = std::make_shared<CommandArgs>(std::move(extracted));
    Executor& executor = executor_;
    executor_.runInBackground([shared, body, context, reply = std::move(reply), &executor]() mutable {
        auto answer = std::make_shared<Answer>(body(*shared, context));
        executor.runOnMain([answer, reply = std::move(reply)] { reply(*answer); });
    });
    return true;
}

} // namespace reveri
