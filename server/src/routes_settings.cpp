// Companion settings kept by the server, and which of them the account's level lets the app change.
#include "routes.hpp"

#include <algorithm>

namespace reveri {

using nlohmann::json;

namespace {

// Key, default, allowed values (empty: boolean).
struct SettingDef {
    const char* key;
    json fallback;
    std::vector<std::string> choices;
};

// Built once, on the first call, and kept for the life of the program, so the pointer
// patch_app_settings() takes to an entry stays valid.
const std::vector<SettingDef>& setting_defs() {
    static const std::vector<SettingDef> defs = {
        {"profile", "balanced", {"discreet", "balanced", "lively"}},
        {"proactivity", "balanced", {"off", "minimal", "balanced", "helpful"}},
        {"do_not_disturb", false, {}},
        {"auto_speak", false, {}},
        {"voice_replies", true, {}},
        {"push_to_talk", true, {}},
        {"presence_notifications", true, {}},
        {"floating_companion", true, {}},
        {"floating_size", "medium", {"small", "medium", "large"}},
    };
    return defs;
}

// A level other than these two, including one this code does not know, gets the whole table in its
// order. A new restricted level therefore needs its own line here.
std::vector<std::string> editable_keys(const std::string& level) {
    if (level == "child") return {};
    if (level == "preteen") return {"do_not_disturb", "auto_speak"};
    std::vector<std::string> all;
    for (const auto& d : setting_defs()) all.push_back(d.key);
    return all;
}

// Text that does not parse gives a discarded value instead of an exception, and the object check
// turns it into "nothing stored". The result holds the table's keys alone: with
// {"auto_speak":true} stored, auto_speak is true, profile is "balanced", and a stored key missing
// from the table is left out.
json app_settings_json(const Account& a) {
    json stored = a.settings ? json::parse(*a.settings, nullptr, false) : json::object();
    if (!stored.is_object()) stored = json::object();
    json settings = json::object();
    for (const auto& d : setting_defs()) settings[d.key] = stored.contains(d.key) ? stored[d.key] : d.fallback;
    return {{"level", a.settings_level},
            {"customized", a.settings.has_value()},
            {"editable", editable_keys(a.settings_level)},
            {"settings", settings}};
}

void get_app_settings(Ctx& c) { send(c, 200, app_settings_json(c.account)); }

// Merges the given settings into the stored ones; keys absent from the request keep their value.
// The single UPDATE comes after the loop, so one refused key leaves the whole request without
// effect. The checks count on invalid(), not_found() and fail() not returning: the lines after
// them use `current` and `def`.
void patch_app_settings(Ctx& c) {
    const json& b = object_body(c);
    if (!b.contains("settings") || !b["settings"].is_object()) invalid("settings doit être un objet.");
    auto editable = editable_keys(c.account.settings_level);
    // Read again in the account's transaction: changes sent at once all stay.
    Transaction tx(c.db(), c.account.id);
    auto current = c.store().account_by_id(c.account.id);
    if (!current) not_found();
    json stored = current->settings ? json::parse(*current->settings, nullptr, false) : json::object();
    if (!stored.is_object()) stored = json::object();
    for (auto& [key, value] : b["settings"].items()) {
        const SettingDef* def = nullptr;
        for (const auto& d : setting_defs())
            if (key == d.key) def = &d;
        if (!def) invalid("Réglage inconnu : " + key + ".");
        if (std::find(editable.begin(), editable.end(), key) == editable.end())
            fail(403, "FORBIDDEN", "Ce réglage est géré depuis le compte : " + key + ".");
        // The type is tested before get<std::string>(), which throws on a value that is not a
        // string. So "auto_speak": "true" is refused as a string, and "floating_size": "huge" as a
        // choice outside the list.
        bool ok = def->choices.empty()
                      ? value.is_boolean()
                      : value.is_string() && std::find(def->choices.begin(), def->choices.end(), value.get<std::string>()) !=
                                                 def->choices.end();
        if (!ok) invalid("Valeur invalide pour " + key + ".");
        stored[key] = value;
    }
    c.db().prepare("UPDATE accounts SET settings = ? WHERE id = ?").bind(stored.dump(), c.account.id).run();
    tx.commit();
    // Read once more because c.account still holds the settings from before the update.
    send(c, 200, app_settings_json(*c.store().account_by_id(c.account.id)));
}

}  // namespace

void settings_routes(Routes& r) {
    r.push_back({"GET", kV1 + "/companion/app-settings", true, get_app_settings});
    r.push_back({"PATCH", kV1 + "/companion/app-settings", true, patch_app_settings});
}

}  // namespace reveri
