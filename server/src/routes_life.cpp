// The companion's life: needs, food, play, progress and the appearances granted to the account.
#include "routes.hpp"

namespace reveri {

using nlohmann::json;

namespace {

// Serves the companion's state, which is loaded from the store as of c.now and rendered as JSON.
// Feeding and playing validate the request first, then load, change and save the state inside one
// transaction held for the account, and answer from the state in memory after the commit. Needs
// and progress load without saving. Exclusive appearances are separate and come straight from
// their grants table.
void needs(Ctx& c) {
    // Reading brings the state to now without storing it: the stored state gives the same answer.
    LifeState s = c.store().load_life(c.account.id, c.now, c.cfg().life);
    send(c, 200, needs_json(s, c.now, c.cfg().life));
}

void feed_companion(Ctx& c) {
    const LifeConfig& cfg = c.cfg().life;
    const json& b = object_body(c);
    // A missing, non-text or unknown food all end as a null pointer, refused before the
    // transaction opens; food can be dereferenced from there on.
    const Food* food = b.contains("food") && b["food"].is_string() ? find_food(b["food"].get<std::string>()) : nullptr;
    if (!food) invalid("Aliment inconnu.");
    // The appearance in the request wins; without one, the account's current appearance is used
    // for feeding. The account itself is not changed here.
    std::string appearance = appearance_field(b).value_or(c.account.appearance);
    // The pantry and rewards are read and written back as one step per account.
    Transaction tx(c.db(), c.account.id);
    LifeState s = c.store().load_life(c.account.id, c.now, cfg);
    // feed changes s in place, so the save must come after it. r only describes what happened, for
    // the answer.
    FeedResult r = reveri::feed(s, *food, appearance, c.now, cfg);
    c.store().save_life(c.account.id, s);
    tx.commit();
    send(c, 200,
         {{"needs", needs_json(s, c.now, cfg)},
          {"outcome", r.outcome},
          {"favorite", r.favorite},
          {"food", {{"key", food->key}, {"name", food->name}, {"emoji", food->emoji}}}});
}

void play_with_companion(Ctx& c) {
    const LifeConfig& cfg = c.cfg().life;
    const json& b = object_body(c);
    std::string activity = b.contains("activity") && b["activity"].is_string() ? b["activity"].get<std::string>() : "";
    if (activity != "pet" && activity != "ball" && activity != "stars") invalid("Activité inconnue.");
    // Stays 0 for pet and ball, where a score in the body is ignored.
    int score = 0;
    if (activity == "stars") {
        if (!b.contains("score") || !b["score"].is_number_integer()) invalid("Le score est requis pour les étoiles.");
        // Read wide and checked before narrowing: 4294967301 cast straight to int would usually
        // become 5 and pass, while here it exceeds 10000 and is refused.
        long long v = b["score"].get<long long>();
        if (v < 0 || v > 10000) invalid("Score invalide.");
        score = static_cast<int>(v);
    }
    // Load, play and save share the account's transaction, as in feed_companion: two plays at once
    // would otherwise start from the same state and one result would be lost.
    Transaction tx(c.db(), c.account.id);
    LifeState s = c.store().load_life(c.account.id, c.now, cfg);
    PlayResult r = reveri::play(s, activity, score, c.now, cfg);
    c.store().save_life(c.account.id, s);
    tx.commit();
    json data = {{"needs", needs_json(s, c.now, cfg)}, {"outcome", r.outcome}, {"gained", r.gained}};
    // The reward key is present only when this play earned one.
    if (r.reward) data["reward"] = *r.reward;
    send(c, 200, data);
}

// Like needs, this computes the state for now and leaves the stored one untouched.
void progress(Ctx& c) {
    LifeState s = c.store().load_life(c.account.id, c.now, c.cfg().life);
    send(c, 200, progress_json(s, c.now, c.cfg().life));
}

void exclusive(Ctx& c) {
    auto s = c.db().prepare("SELECT appearance, label FROM exclusive_grants WHERE account_id = ? ORDER BY appearance");
    s.bind(c.account.id);
    json list = json::array();
    // sheets and theme are sent as empty objects, so the answer names the granted appearances
    // without carrying their artwork.
    while (s.step())
        list.push_back({{"id", s.text(0)}, {"label", s.text(1)}, {"sheets", json::object()}, {"theme", json::object()}});
    // An account without grants gets a 404, not an empty list.
    if (list.empty()) not_found();
    send(c, 200, {{"appearances", list}});
}

}  // namespace

void life_routes(Routes& r) {
    r.push_back({"GET", kV1 + "/companion/needs", true, needs});
    r.push_back({"POST", kV1 + "/companion/feed", true, feed_companion});
    r.push_back({"POST", kV1 + "/companion/play", true, play_with_companion});
    r.push_back({"GET", kV1 + "/companion/progress", true, progress});
    r.push_back({"GET", kV1 + "/companion/exclusive", true, exclusive});
}

}  // namespace reveri
