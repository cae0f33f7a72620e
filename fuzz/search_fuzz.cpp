// File search rules: query words, name ranking and the best-first ordering.
#include "check.h"
#include "files/search.h"
#include "files/text.h"
#include "util/text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

using namespace reveri;
using namespace reveri::files;

namespace {

void checkText(const std::string& raw)
{
    const std::string valid = validUtf8(raw);
    FUZZ_CHECK(text::isValidUtf8(valid), "validUtf8 gives UTF-8");
    FUZZ_CHECK(characterCount(valid) == characterCount(raw), "one replacement per invalid sequence");
    FUZZ_CHECK(text::isValidUtf8(lowercaseText(raw)) || !text::isValidUtf8(raw), "lower-casing keeps UTF-8 valid");
    const std::string_view trimmed = trimWhiteSpace(valid);
    FUZZ_CHECK(trimmed.data() >= valid.data() && trimmed.data() + trimmed.size() <= valid.data() + valid.size(),
               "trimming gives a part of the text");
    if (!trimmed.empty()) {
        const std::u32string cps = text::decodeUtf8(trimmed);
        FUZZ_CHECK(!isWhiteSpace(cps.front()) && !isWhiteSpace(cps.back()), "no space left at either end");
    }
}

std::vector<std::string> checkedWords(const std::string& query)
{
    const std::vector<std::string> words = tokenizeQuery(query);
    FUZZ_CHECK(words.size() <= kMaxQueryWords, "at most four words");
    for (const std::string& word : words) {
        FUZZ_CHECK(characterCount(word) >= 3, "words have three characters or more");
        for (char32_t c : text::decodeUtf8(word)) FUZZ_CHECK(!isWhiteSpace(c), "words hold no space");
        FUZZ_CHECK(lowercaseText(word) == word || !text::isValidUtf8(query), "words are lower-cased");
    }
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string query = input.ConsumeRandomLengthString(200);
    checkText(query);
    const std::vector<std::string> words = checkedWords(query);

    if (!words.empty()) {
        std::string joined;
        for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
        FUZZ_CHECK(matchRank(joined, words) == 0, "a name equal to the words ranks first");
    }

    std::vector<FoundItem> found;
    while (input.remaining_bytes() > 0 && found.size() < 64) {
        FoundItem item;
        item.hit.name = input.ConsumeRandomLengthString(64);
        item.hit.path = std::to_string(found.size()); // discovery order
        item.depth = input.ConsumeIntegralInRange(0, kDeepestEnteredFolder + 1);
        item.hit.modified = input.ConsumeIntegralInRange<std::uint64_t>(0, 5);
        item.rank = matchRank(lowercaseText(item.hit.name), words);
        FUZZ_CHECK(item.rank >= 0 && item.rank <= 2, "rank is 0, 1 or 2");
        found.push_back(std::move(item));
    }

    const std::size_t limit = found.size() % (kMaxHits + 1);
    const std::vector<FileHit> hits = bestHits(found, limit);
    FUZZ_CHECK(hits.size() == std::min(found.size(), limit), "as many hits as the limit allows");
    auto key = [&](const FileHit& hit) {
        const FoundItem& item = found[std::stoul(hit.path)];
        return std::make_tuple(item.rank, item.depth, ~item.hit.modified, std::stoul(hit.path));
    };
    for (std::size_t i = 1; i < hits.size(); ++i)
        FUZZ_CHECK(key(hits[i - 1]) < key(hits[i]), "best first, discovery order among equals");
    // Nothing better was left out.
    if (!hits.empty()) {
        for (const FoundItem& item : found) {
            const bool kept = std::any_of(hits.begin(), hits.end(), [&](const FileHit& h) { return h.path == item.hit.path; });
            if (!kept) FUZZ_CHECK(key(hits.back()) < key(item.hit), "no better item was dropped");
        }
    }
    return 0;
}
