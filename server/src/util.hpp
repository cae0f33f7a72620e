// Small shared helpers: time, randomness, hashing, text.
#pragma once

#include "base64.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reveri {

// Seconds since the epoch; every stored time uses this.
using Seconds = std::int64_t;

// A clock that tests can move. The released server only uses real time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Seconds now() const = 0;
};

class SystemClock final : public Clock {
public:
    Seconds now() const override;
};

// Real time plus an adjustable offset, so that records written by a
// separate process (pair-code) stay comparable; once set, it stands still
// and only moves when advanced.
class OffsetClock final : public Clock {
public:
    Seconds now() const override;
    void set(Seconds absolute);
    void advance(Seconds delta);

private:
    Seconds offset_ = 0;
    std::optional<Seconds> frozen_;
};

std::string iso_utc(Seconds t);
std::optional<Seconds> parse_iso_utc(std::string_view text);

// Local calendar day "YYYY-MM-DD" and local hour, in the process time zone.
std::string local_day(Seconds t);
int local_hour(Seconds t);
// The local day before the given one ("2026-03-01" -> "2026-02-28").
std::string previous_day(const std::string& day);

std::string random_bytes(std::size_t n);
std::string hex(std::string_view bytes);
std::string sha256_hex(std::string_view text);
std::string new_uuid();
bool is_uuid(std::string_view text);

std::string trim(std::string_view text);
std::size_t utf8_length(std::string_view text);
std::string utf8_truncate(std::string_view text, std::size_t max_chars);
bool is_valid_utf8(std::string_view text);

}  // namespace reveri

namespace reveri {
// Standard Base64 (padding required, no line breaks); nothing when malformed.

}  // namespace reveri
