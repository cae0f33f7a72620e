#include "lib/page_calls.h"

#include "lib/shell_operations.h"

namespace reveri {

std::optional<PageCall> readPageCall(const Json& message)
{
    if (!message.is_object()) return std::nullopt;
    const auto name = message.find("name");
    if (name == message.end() || !name->is_string()) return std::nullopt;
    const auto args = message.find("args");
    return PageCall{name->get<std::string>(), args == message.end() ? Json::object() : *args};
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
