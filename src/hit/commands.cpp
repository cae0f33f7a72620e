#include "hit/commands.h"

#include "hit/hit_regions.h"

namespace reveri::hit {

Answer setHitRegionsCommand(const CommandArgs& args, CommandContext& context)
{
    std::vector<HitRegion> received;
    for (const Json& r : args.json("regions"))
        received.push_back({r.at("x").get<double>(), r.at("y").get<double>(), r.at("w").get<double>(),
                            r.at("h").get<double>()});
    context.hitRegions.replace(keepUsableRegions(received));
    return Answer::value(nullptr);
}

} // namespace reveri::hit
