// Reads one JSON string per line and prints how our URL parser reads it, as
// one JSON object per line (for the comparison with Node's URL).
#include "util/url.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const nlohmann::json input = nlohmann::json::parse(line, nullptr, false);
        nlohmann::json out;
        const auto url = input.is_string() ? reveri::url::parse(input.get<std::string>()) : std::nullopt;
        if (!url) {
            out = {{"ok", false}};
        } else {
            out = {
                {"ok", true},
                {"href", url->href()},
                {"scheme", url->scheme},
                {"host", url->host ? nlohmann::json(*url->host) : nlohmann::json(nullptr)},
                {"credentials", !url->username.empty() || !url->password.empty()},
                {"query", url->query.has_value()},
                {"fragment", url->fragment.has_value()},
            };
        }
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    return 0;
}
