// Whether one more visit may leave for a friend: one visit on its way per
// friend at a time, and a few per hour, so a friend's screen cannot be flooded.
#pragma once

#include "db.hpp"
#include "util.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace reveri {

struct VisitRefusal {
    int status;
    std::string code;
    std::string message;
};

// A visit still counts as on its way until one device of the friend has
// received it, or until it is a day old (it is never delivered after that).
std::optional<VisitRefusal> visit_refusal(Database& db, std::int64_t from_account, std::int64_t to_account,
                                          int per_hour, Seconds now);

}  // namespace reveri
