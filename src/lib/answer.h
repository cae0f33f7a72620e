#pragma once
// The one shape every host command answers with: a JSON value or an error text.
#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace reveri {

// Members keep the order they were added or received in (FileHit, server answers).
using Json = nlohmann::ordered_json;

class Answer {
public:
    static Answer value(Json v) { return Answer(true, std::move(v), {}); }
    static Answer error(std::string text) { return Answer(false, nullptr, std::move(text)); }

    bool ok() const { return ok_; }
    const Json& value() const { return value_; }
    const std::string& error() const { return error_; }

    // What travels back to the page: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
    Json envelope() const
    {
        return ok_ ? Json{{"ok", true}, {"value", value_}} : Json{{"ok", false}, {"error", error_}};
    }

private:
    Answer(bool ok, Json v, std::string e) : ok_(ok), value_(std::move(v)), error_(std::move(e)) {}
    bool ok_;
    Json value_;
    std::string error_;
};

} // namespace reveri
