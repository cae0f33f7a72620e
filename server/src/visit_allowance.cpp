#include "visit_allowance.hpp"

namespace reveri {

std::optional<VisitRefusal> visit_refusal(Database& db, std::int64_t from_account, std::int64_t to_account,
                                          int per_hour, Seconds now) {
    {
        auto s = db.prepare(
            "SELECT 1 FROM visits v WHERE v.from_account = ? AND v.to_account = ? AND v.created_at >= ? "
            "AND NOT EXISTS (SELECT 1 FROM visit_deliveries d WHERE d.visit_id = v.id) LIMIT 1");
        s.bind(from_account, to_account, now - 86400);
        if (s.step())
            return VisitRefusal{409, "VISIT_PENDING", "Ton compagnon est déjà en route chez cet·te ami·e : attends qu’il soit arrivé."};
    }
    auto s = db.prepare("SELECT COUNT(*) FROM visits WHERE from_account = ? AND to_account = ? AND created_at > ?");
    s.bind(from_account, to_account, now - 3600);
    s.step();
    if (per_hour > 0 && s.i64(0) >= per_hour)
        return VisitRefusal{429, "TOO_MANY_VISITS", "Ton compagnon a déjà fait beaucoup de visites chez cet·te ami·e : réessaie dans un moment."};
    return std::nullopt;
}

}  // namespace reveri
