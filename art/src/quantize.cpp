/*
 * Reduces a surface's colours in place. It counts exact pixel values, picks a palette greedily
 * from the most frequent, maps each distinct colour to its nearest palette entry and rewrites the
 * pixels through that map.
 */
#include "quantize.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace art {
namespace {

int channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); }

// Squared distance on premultiplied ARGB, alpha counted twice: a wrong
// coverage shows on every wallpaper, a slightly wrong hue hardly.
int distance(std::uint32_t a, std::uint32_t b) {
    const int da = channel(a, 24) - channel(b, 24);
    const int dr = channel(a, 16) - channel(b, 16);
    const int dg = channel(a, 8) - channel(b, 8);
    const int db = channel(a, 0) - channel(b, 0);
    // The factor 4 is the doubled alpha difference squared: 8 steps of alpha weigh 256, as much as
    // 16 steps of red.
    return 4 * da * da + dr * dr + dg * dg + db * db;
}

}  // namespace

void reduce_colours(cairo_surface_t* surface, int max_colours, int spacing) {
    // Direct pixel access needs pending drawing finished first, and mark_dirty afterwards to tell
    // Cairo about the changes.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);

    std::unordered_map<std::uint32_t, std::uint32_t> counts;
    for (int y = 0; y < height; ++y) {
        // Rows are found by stride, which is in bytes and may exceed the pixels' width; pixels are
        // read as 32-bit words.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            ++counts[row[x]];
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_count(counts.begin(), counts.end());
    std::sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) {
        // Ties are broken by value, because the hash map's order is unspecified and would
        // otherwise leak into the palette.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });

    std::vector<std::uint32_t> palette{0};  // fully transparent always stays exact
    // Squared to match distance(): a spacing of 16 becomes 256.
    const int min_distance = spacing * spacing;
    for (const auto& [colour, count] : by_count) {
        // Transparent counts toward the limit, so 64 leaves room for 63 others.
        if (static_cast<int>(palette.size()) >= max_colours) {
            break;
        }
        const bool far_enough = std::all_of(palette.begin(), palette.end(),
                                            [&](std::uint32_t p) { return distance(p, colour) >= min_distance; });
        if (far_enough) {
            palette.push_back(colour);
        }
    }

    std::unordered_map<std::uint32_t, std::uint32_t> nearest;
    for (const auto& [colour, count] : by_count) {
        std::uint32_t best = palette.front();
        int best_d = distance(colour, best);
        for (std::uint32_t p : palette) {
            const int d = distance(colour, p);
            // On a tie the earlier palette entry wins; palette colours map to themselves at
            // distance 0.
            if (d < best_d) {
                best_d = d;
                best = p;
            }
        }
        nearest[colour] = best;
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            row[x] = nearest[row[x]];
        }
    }
    cairo_surface_mark_dirty(surface);
}

}  // namespace art
