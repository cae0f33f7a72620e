// Argument extraction for every program command: an accepted call gives each
// declared argument with its declared kind (so the command's accessors cannot
// throw); a refused one names the argument and the command.
#include "check.h"
#include "lib/command.h"
#include "lib/dispatcher.h"

#include <cstdint>

using namespace reveri;

namespace {

bool isNumberMember(const Json& region, const char* key)
{
    const auto it = region.find(key);
    return it != region.end() && it->is_number();
}

void checkExtracted(const CommandSpec& spec, const Json& extracted)
{
    FUZZ_CHECK(extracted.is_object() && extracted.size() == spec.args.size(), "exactly the declared arguments");
    const CommandArgs args(extracted);
    for (const ArgSpec& arg : spec.args) {
        FUZZ_CHECK(extracted.contains(std::string(arg.key)), "every declared argument is present");
        const Json& value = args.json(arg.key);
        switch (arg.kind) {
        case ArgKind::Text:
            FUZZ_CHECK(value.is_string(), "text argument is a string");
            (void)args.text(arg.key);
            break;
        case ArgKind::OptionalText:
            FUZZ_CHECK(value.is_string() || value.is_null(), "optional text is a string or null");
            (void)args.optionalText(arg.key);
            break;
        case ArgKind::AnyJson: break;
        case ArgKind::HitRegions:
            FUZZ_CHECK(value.is_array(), "hit regions are a list");
            for (const Json& region : value)
                FUZZ_CHECK(region.is_object() && isNumberMember(region, "x") && isNumberMember(region, "y") &&
                               isNumberMember(region, "w") && isNumberMember(region, "h"),
                           "each hit region has numeric x, y, w, h");
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const auto& table = programCommands();
    const CommandSpec& spec = table[data[0] % table.size()];
    const Json args = Json::parse(fuzz::asText(data + 1, size - 1), nullptr, false);
    if (args.is_discarded()) return 0;

    Json extracted;
    if (const auto refusal = checkArguments(spec, args, extracted)) {
        FUZZ_CHECK(refusal->find("« " + std::string(spec.name) + " »") != std::string::npos,
                   "a refusal names the command");
        bool namesArgument = false;
        for (const ArgSpec& arg : spec.args)
            namesArgument = namesArgument || refusal->find("« " + std::string(arg.key) + " »") != std::string::npos;
        FUZZ_CHECK(namesArgument, "a refusal names the argument");
        return 0;
    }
    checkExtracted(spec, extracted);
    // What reaches the command depends only on the declared keys.
    Json declaredOnly = Json::object();
    for (const ArgSpec& arg : spec.args) {
        const std::string key(arg.key);
        if (args.is_object() && args.contains(key)) declaredOnly[key] = args.at(key);
    }
    Json again;
    FUZZ_CHECK(!checkArguments(spec, declaredOnly, again) && again == extracted, "undeclared members change nothing");
    return 0;
}
