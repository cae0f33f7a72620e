/*
 * Stores failed attempts as timestamped database rows and hands the recent ones, newest first, to
 * the free throttled_until(), which decides.
 */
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

}  // namespace reveri
