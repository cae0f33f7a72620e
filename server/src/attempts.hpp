// Failed attempts (wrong pairing or friend codes) kept in the database, so
// every server sharing the database counts the same failures.
#pragma once

#include "db.hpp"
#include "throttle.hpp"

#include <string>

namespace reveri {

class FailedAttempts {
public:
    explicit FailedAttempts(Database& db) : db_(db) {}

    // When `subject` of this `kind` may try again, or nothing when it may try now.
    std::optional<Seconds> throttled_until(const std::string& kind, const std::string& subject, const ThrottleRule& rule,
                                           Seconds now);
    // Counts one failure and forgets this kind's failures older than the window.
    void record(const std::string& kind, const std::string& subject, const ThrottleRule& rule, Seconds now);

    // Counts the attempt as a failure before its code is checked, unless the allowance
    // is used up (then gives when the subject may try again): of attempts at once,
    // no more than the allowance are let through. Runs its own transaction.
    std::optional<Seconds> reserve(const std::string& kind, const std::string& subject, const ThrottleRule& rule,
                                   Seconds now);
    // The reserved attempt succeeded: it no longer counts.
    void release(const std::string& kind, const std::string& subject, const ThrottleRule& rule, Seconds now);

private:
    Database& db_;
};

}  // namespace reveri
