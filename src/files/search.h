#pragma once
// File search over the user's folders: query words, ranking, the bounded walk.
#include "lib/answer.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reveri::files {

struct FileHit {
    std::string path;   // built from the canonical root
    std::string name;
    std::string folder; // root's own name, then the parent's path relative to it
    std::uint64_t modified = 0; // seconds since 1970, 0 when unknown
    bool isDir = false;
};

// A hit with what the ordering needs.
struct FoundItem {
    FileHit hit;
    int rank = 2;
    int depth = 0;
};

inline constexpr std::size_t kMaxQueryWords = 4;
inline constexpr int kDeepestEnteredFolder = 6; // folders found deeper are skipped
inline constexpr std::size_t kMaxExaminedEntries = 60'000;
inline constexpr std::chrono::seconds kMaxWalkTime{4};
inline constexpr std::size_t kMaxHits = 8;

// Lower-cased words worth searching for: at least 3 characters, not a stop
// word, one plural `s` dropped; at most 4.
std::vector<std::string> tokenizeQuery(std::string_view query);

// 0: the name is the words (before its extension); 1: it starts with the first
// word; 2: anything else. `lowerName` is already lower-cased.
int matchRank(std::string_view lowerName, const std::vector<std::string>& words);

struct WalkBudget {
    std::size_t maxEntries = kMaxExaminedEntries;
    std::chrono::steady_clock::time_point deadline;
};

// Walk of `roots` (canonical folders) for names containing every word: each
// root depth first, the roots in turns (the last one first), each turn with an
// equal part of what is left of both budgets among the roots still to take
// theirs, so a huge root never keeps the others from being searched. A listing
// the budget cuts goes on where it stopped at its root's next turn. Never
// follows symbolic links; file-system failures only shorten the result.
std::vector<FoundItem> walkUserFolders(const std::vector<std::string>& words, const std::vector<std::string>& roots,
                                       const WalkBudget& budget);
std::vector<FoundItem> walkUserFolders(const std::vector<std::string>& words,
                                       const std::vector<std::string>& roots);

// Best first (rank, then depth, then newest), discovery order among equals; at most `limit`.
std::vector<FileHit> bestHits(std::vector<FoundItem> found, std::size_t limit = kMaxHits);

// The whole search: no walk at all when the query has no usable word.
std::vector<FileHit> findFiles(std::string_view query, const std::vector<std::string>& roots);

Json toJson(const FileHit& hit);

} // namespace reveri::files
