#include "attempts.hpp"

namespace reveri {

std::optional<Seconds> FailedAttempts::throttled_until(const std::string& kind, const std::string& subject,
                                                       const ThrottleRule& rule, Seconds now) {
    // A limit of zero or less turns throttling off.
    if (rule.max_failures <= 0) return std::nullopt;
    auto s = db_.prepare("SELECT at FROM failed_attempts WHERE kind = ? AND subject = ? AND at > ? ORDER BY at DESC LIMIT ?");
    s.bind(kind, subject, now - rule.window, rule.max_failures);
    std::vector<Seconds> failures;
    while (s.step()) failures.push_back(s.i64(0));
    return reveri::throttled_until(rule, failures, now);
}

void FailedAttempts::record(const std::string& kind, const std::string& subject, const ThrottleRule& rule, Seconds now) {
    // Purges every subject of this kind, so rules sharing a kind need equal windows: a shorter one
    // deletes failures the longer still counts.
    db_.prepare("DELETE FROM failed_attempts WHERE kind = ? AND at <= ?").bind(kind, now - rule.window).run();
    db_.prepare("INSERT INTO failed_attempts(kind, subject, at) VALUES(?, ?, ?)").bind(kind, subject, now).run();
}

std::optional<Seconds> FailedAttempts::reserve(const std::string& kind, const std::string& subject,
                                               const ThrottleRule& rule, Seconds now) {
    if (rule.max_failures <= 0) return std::nullopt;
    Transaction tx(db_);
    // Attempts of one subject take turns between counting and counting themselves.
    // SQLite's writers already do (BEGIN IMMEDIATE); on PostgreSQL the subject is
    // locked, in the two-key space so that it never meets an account's lock.
    if (db_.engine() == Engine::postgresql)
        db_.prepare("SELECT pg_advisory_xact_lock(1, hashtext(?))").bind(kind + '\n' + subject).run();
    if (auto until = throttled_until(kind, subject, rule, now)) return until;
    record(kind, subject, rule, now);
    tx.commit();
    return std::nullopt;
}

void FailedAttempts::release(const std::string& kind, const std::string& subject, const ThrottleRule& rule, Seconds now) {
    if (rule.max_failures <= 0) return;
    // Rows of one subject and second are alike: taking away any one of them is taking away this one.
    const char* row = db_.engine() == Engine::postgresql ? "ctid" : "rowid";
    db_.prepare(std::string("DELETE FROM failed_attempts WHERE ") + row + " IN (SELECT " + row +
                " FROM failed_attempts WHERE kind = ? AND subject = ? AND at = ? LIMIT 1)")
        .bind(kind, subject, now)
        .run();
}

}  // namespace reveri
