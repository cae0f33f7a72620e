#include "lib/page_calls.h"

#include "api/server_json.h"
#include "lib/shell_operations.h"

#include <utility>
#include <vector>

namespace reveri {
namespace {

static_assert(api::kMaxJsonDepth == 512, "kTooDeepCallText names the limit");

bool nestsDeeperThan(const Json& value, std::size_t limit)
{
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [at, above] = pending.back();
        pending.pop_back();
        if (!at->is_structured()) continue;
        if (above + 1 > limit) return true;
        for (const Json& member : *at) pending.emplace_back(&member, above + 1);
    }
    return false;
}

} // namespace

api::Result<PageCall> readPageCall(const Json& message)
{
    using Read = api::Result<PageCall>;
    if (!message.is_object()) return Read::failure(kMalformedCallText);
    const auto name = message.find("name");
    if (name == message.end() || !name->is_string()) return Read::failure(kMalformedCallText);
    const auto args = message.find("args");
    if (args == message.end()) return Read::success(PageCall{name->get<std::string>(), Json::object()});
    if (nestsDeeperThan(*args, api::kMaxJsonDepth)) return Read::failure(kTooDeepCallText);
    return Read::success(PageCall{name->get<std::string>(), *args});
}

void routePageCall(Dispatcher& dispatcher, DesktopShell* shell, const PageCall& call, Reply reply)
{
    if (dispatcher.dispatch(call.name, call.args, reply)) return;
    const bool shellOperation =
        shell && runShellOperation(*shell, call.name, call.args, [shell, reply, name = call.name](const Answer& answer) {
            if (answer.ok() && answersWhenPointerReleased(name)) {
                shell->whenPointerReleased([reply, answer] { reply(answer); });
                return;
            }
            reply(answer);
        });
    if (!shellOperation) reply(Answer::error(unknownCommandText(call.name)));
}

} // namespace reveri
