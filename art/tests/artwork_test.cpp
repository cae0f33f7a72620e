// Checks the pictures the build produced: sizes and pixel format, that every
// cell an animation shows has something in it, clean cell corners, feet on one
// ground line, creatures told apart by their outline, a walk that steps, the
// size budget, the icon container, the small resting pictures and reproducible
// output.
#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Holds GoogleTest checks that read the generator's finished files from disk rather than calling
// its drawing code. Files are examined in two ways: raw bytes for headers, sizes and the icon
// container, and cairo surfaces for pixels, where in effect only alpha is looked at. Sheet tests
// turn a cell index into a pixel origin, then count, mask or compare the opaque pixels of that
// cell. The sheets are loaded once for the whole suite and shared read-only between its tests. The
// last test starts the generator itself, twice, and compares the two output trees byte for byte.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kArtDir = REVERI_ART_DIR;
const fs::path kAssets = kArtDir / "assets";
// Side of one square sheet cell in pixels. A basics sheet of 8 by 4 cells is therefore 1840 by
// 920.
constexpr int kCell = 230;

// These names are the first part of the asset file names, so an entry here must match what the
// generator writes.
const std::array<const char*, 5> kCreatures{"didi", "ruzo", "vuzor", "football", "voru"};

// Describes one sheet per creature. Cells are numbered row by row from the top left, so the used
// ones are 0 to used - 1.
struct SheetGrid {
    const char* name;
    int columns;
    int rows;
    // Every frame some animation shows (basics 29–31 are spare).
    int used;
};
// Several tests take kGrids[0] as the basics sheet and rely on its idle cells starting at 0 and
// its walk filling cells 8 to 15, so keep it first.
const std::array<SheetGrid, 4> kGrids{{{"basics", 8, 4, 29}, {"sleep", 8, 2, 16}, {"emotions", 8, 6, 48}, {"eat", 6, 1, 6}}};

// Each creature's first idle cell, scaled down for lists.
constexpr int kFaceSide = 160;
fs::path face_path(const std::string& creature) { return kAssets / (creature + "-face.png"); }

const std::array<const char*, 8> kPlant{"stage-5", "stage-5-blink", "eat-1", "eat-2", "eat-3", "eat-4", "eat-5", "eat-6"};

// A file that cannot be opened gives an empty vector, not an error; callers notice it through
// their own size or header checks.
std::vector<unsigned char> read_bytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The defaults mark a failed parse: no valid PNG has zero width or a bit depth of -1, so the size
// and format checks fail by themselves.
struct PngHeader {
    std::uint32_t width = 0, height = 0;
    int bit_depth = -1, colour_type = -1;
};

// IHDR straight from the file: cairo would hide the stored format.
PngHeader read_ihdr(const std::vector<unsigned char>& b) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PngHeader h;
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4. Every fixed offset read below stays inside that.
    if (b.size() < 33 || !std::equal(sig, sig + 8, b.begin()) || std::string(b.begin() + 12, b.begin() + 16) != "IHDR") {
        return h;
    }
    auto be32 = [&b](std::size_t at) {
        // PNG stores integers big-endian. Each byte is widened to unsigned before shifting, so a
        // high byte of 0x80 or more cannot overflow an int. Bytes 00 00 07 30 give 0x730, which is
        // 1840.
        return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
    };
    h.width = be32(16);
    h.height = be32(20);
    h.bit_depth = b[24];
    h.colour_type = b[25];
    return h;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Owns one decoded picture. Cairo reports a failed load through the surface's status rather than a
// null pointer, so ok() is what tells a real picture from an error surface.
class Image {
public:
    explicit Image(const fs::path& path) : s_(cairo_image_surface_create_from_png(path.c_str())) {}
    bool ok() const { return cairo_surface_status(s_.get()) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(s_.get()); }
    int height() const { return cairo_image_surface_get_height(s_.get()); }
    // Coordinates are not checked, so they must lie inside a loaded picture. Rows are found by
    // stride, which may be wider than the pixels need. In cairo's ARGB32 format a pixel is one
    // native-endian 32-bit word with alpha in the top byte, so the shift works on either byte
    // order.
    int alpha(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(s_.get()) + y * cairo_image_surface_get_stride(s_.get());
        return static_cast<int>(reinterpret_cast<const std::uint32_t*>(row)[x] >> 24);
    }

private:
    Surface s_;
};

// Opaque means alpha of at least 128, about half covered, so faint glows and the outer fringe of
// smoothed edges do not count. The same threshold is used for the masks.
int opaque_pixels(const Image& img, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            n += img.alpha(x, y) >= 128;
        }
    }
    return n;
}

// Scans upward from the bottom, so the first hit is the answer. The row is counted from the cell's
// own top, which makes cells from different sheet rows comparable; an empty cell gives -1.
int lowest_opaque_row(const Image& img, int x0, int y0) {
    for (int y = kCell - 1; y >= 0; --y) {
        for (int x = 0; x < kCell; ++x) {
            if (img.alpha(x0 + x, y0 + y) >= 128) {
                return y;
            }
        }
    }
    return -1;
}

// Tests a 6 by 6 block in each corner at once by mirroring x and y. Any alpha above zero fails
// here, which is stricter than the threshold of 128 used elsewhere. The area must be at least 6
// pixels each way.
bool corners_clear(const Image& img, int x0, int y0, int w, int h) {
    constexpr int k = 6;
    for (int y = 0; y < k; ++y) {
        for (int x = 0; x < k; ++x) {
            if (img.alpha(x0 + x, y0 + y) || img.alpha(x0 + w - 1 - x, y0 + y) || img.alpha(x0 + x, y0 + h - 1 - y) ||
                img.alpha(x0 + w - 1 - x, y0 + h - 1 - y)) {
                return false;
            }
        }
    }
    return true;
}

fs::path sheet_path(const std::string& creature, const SheetGrid& g) {
    return kAssets / (creature + "-" + g.name + ".png");
}

TEST(ArtworkFiles, EveryPictureHasItsSizeAndIsRgba8) {
    struct Expected {
        fs::path path;
        std::uint32_t width, height;
    };
    std::vector<Expected> table;
    for (const char* c : kCreatures) {
        for (const SheetGrid& g : kGrids) {
            table.push_back({sheet_path(c, g), std::uint32_t(g.columns * kCell), std::uint32_t(g.rows * kCell)});
        }
        table.push_back({face_path(c), kFaceSide, kFaceSide});
    }
    for (const char* p : kPlant) {
        table.push_back({kAssets / (std::string(p) + ".png"), 396, 793});
    }
    table.push_back({kArtDir / "icons/24x24.png", 24, 24});
    table.push_back({kArtDir / "icons/32x32.png", 32, 32});
    table.push_back({kArtDir / "icons/128x128.png", 128, 128});
    table.push_back({kArtDir / "icons/128x128@2x.png", 256, 256});
    table.push_back({kArtDir / "icons/512x512.png", 512, 512});
    for (const Expected& e : table) {
        SCOPED_TRACE(e.path.string());
        // Stops at the first missing file; the size and format checks below merely record a
        // failure and go on.
        ASSERT_TRUE(fs::exists(e.path));
        const PngHeader h = read_ihdr(read_bytes(e.path));
        EXPECT_EQ(h.width, e.width);
        EXPECT_EQ(h.height, e.height);
        EXPECT_EQ(h.colour_type, 6) << "colour type must be RGBA";
        EXPECT_EQ(h.bit_depth, 8);
    }
    // Nothing else may slip into the page's asset folder.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(kAssets)) {
        ++count;
    }
    // Each creature has four sheets and a face, and the plant has eight pictures: 5 * 5 + 8 = 33
    // entries.
    EXPECT_EQ(count, kCreatures.size() * (kGrids.size() + 1) + kPlant.size());
}

TEST(ArtworkFiles, EmbeddedPicturesStayUnderThreeMegabytes) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(kAssets)) {
        total += entry.file_size();
    }
    EXPECT_LT(total, 3u * 1024 * 1024) << total << " bytes";
}

TEST(ArtworkFiles, IconContainerHoldsPngFrames) {
    const std::vector<unsigned char> ico = read_bytes(kArtDir / "icons/icon.ico");
    ASSERT_GE(ico.size(), 6u);
    // ICO fields are little-endian, unlike those of PNG.
    auto le16 = [&ico](std::size_t at) { return ico[at] | (ico[at + 1] << 8); };
    auto le32 = [&ico](std::size_t at) {
        return std::uint32_t(ico[at]) | (std::uint32_t(ico[at + 1]) << 8) | (std::uint32_t(ico[at + 2]) << 16) |
               (std::uint32_t(ico[at + 3]) << 24);
    };
    // The six-byte ICO header holds a reserved zero, the type (1 for icons) and the number of
    // frames.
    EXPECT_EQ(le16(0), 0);
    EXPECT_EQ(le16(2), 1);
    const int count = le16(4);
    std::set<std::uint32_t> sizes;
    for (int i = 0; i < count; ++i) {
        // Directory entries of 16 bytes follow the header, so frame 2 starts at byte 38.
        const std::size_t e = 6 + 16 * i;
        ASSERT_LE(e + 16, ico.size());
        // The width is a single byte, so the format writes 256 as 0.
        const std::uint32_t side = ico[e] == 0 ? 256 : ico[e];
        const std::uint32_t length = le32(e + 8), offset = le32(e + 12);
        // The sum is widened first, since two large 32-bit values could wrap round and pass the
        // check. It must hold before the slice below is copied.
        ASSERT_LE(std::uintmax_t(offset) + length, ico.size());
        const std::vector<unsigned char> png(ico.begin() + offset, ico.begin() + offset + length);
        const PngHeader h = read_ihdr(png);
        EXPECT_EQ(h.width, side) << "frame " << i;
        EXPECT_EQ(h.height, side) << "frame " << i;
        sizes.insert(side);
    }
    for (std::uint32_t wanted : {16u, 32u, 48u, 256u}) {
        EXPECT_TRUE(sizes.count(wanted)) << wanted << " px frame missing";
    }
}

class SpriteSheets : public ::testing::Test {
protected:
    // Decodes all 20 sheets once, as each pixel test walks through them again. A failed load is
    // stored too and shows up through ok().
    static void SetUpTestSuite() {
        for (const char* c : kCreatures) {
            for (const SheetGrid& g : kGrids) {
                sheets_.emplace(std::string(c) + "-" + g.name, std::make_unique<Image>(sheet_path(c, g)));
            }
        }
    }
    static void TearDownTestSuite() { sheets_.clear(); }
    static const Image& sheet(const std::string& creature, const SheetGrid& g) {
        return *sheets_.at(creature + "-" + g.name);
    }
    static inline std::map<std::string, std::unique_ptr<Image>> sheets_;
};

TEST_F(SpriteSheets, EveryUsedCellShowsTheCreature) {
    for (const char* c : kCreatures) {
        for (const SheetGrid& g : kGrids) {
            const Image& img = sheet(c, g);
            ASSERT_TRUE(img.ok()) << c << "-" << g.name;
            for (int i = 0; i < g.used; ++i) {
                // Cell 11 of an 8-column sheet is column 3, row 1, so its origin is x 690, y 230.
                const int n = opaque_pixels(img, (i % g.columns) * kCell, (i / g.columns) * kCell, kCell, kCell);
                // A creature covers thousands of pixels; a stray effect alone would not.
                EXPECT_GT(n, 6000) << c << "-" << g.name << " cell " << i;
            }
        }
    }
}

TEST_F(SpriteSheets, CellCornersAreTransparent) {
    for (const char* c : kCreatures) {
        for (const SheetGrid& g : kGrids) {
            const Image& img = sheet(c, g);
            // Covers the spare cells too, unlike the loops that stop at g.used.
            for (int i = 0; i < g.columns * g.rows; ++i) {
                EXPECT_TRUE(corners_clear(img, (i % g.columns) * kCell, (i / g.columns) * kCell, kCell, kCell))
                    << c << "-" << g.name << " cell " << i;
            }
        }
    }
    for (const char* p : kPlant) {
        const Image img(kAssets / (std::string(p) + ".png"));
        ASSERT_TRUE(img.ok()) << p;
        EXPECT_TRUE(corners_clear(img, 0, 0, img.width(), img.height())) << p;
        EXPECT_GT(opaque_pixels(img, 0, 0, img.width(), img.height()), 60000) << p;
    }
}

// A tall creature jumping, or a wide one squashed, must stay inside its cell:
// whatever reaches the top or the sides is cut off on screen.
TEST_F(SpriteSheets, NothingIsCutAtTheCellEdges) {
    for (const char* c : kCreatures) {
        for (const SheetGrid& g : kGrids) {
            const Image& img = sheet(c, g);
            for (int i = 0; i < g.used; ++i) {
                const int x0 = (i % g.columns) * kCell, y0 = (i / g.columns) * kCell;
                int touching = 0;
                // The bottom edge is left out. The two top corner pixels are counted twice, which
                // does no harm because only zero passes.
                for (int k = 0; k < kCell; ++k) {
                    touching += img.alpha(x0 + k, y0) >= 128;
                    touching += img.alpha(x0, y0 + k) >= 128;
                    touching += img.alpha(x0 + kCell - 1, y0 + k) >= 128;
                }
                EXPECT_EQ(touching, 0) << c << "-" << g.name << " cell " << i;
            }
        }
    }
}

TEST_F(SpriteSheets, IdleAndWalkStandOnOneGroundLine) {
    const SheetGrid& basics = kGrids[0];
    const int reference = lowest_opaque_row(sheet("didi", basics), 0, 0);
    // The first creature's idle cell sets the ground line. This range pins it down in absolute
    // terms, so all creatures drifting together would still fail.
    EXPECT_GE(reference, 210);
    EXPECT_LE(reference, 226);
    for (const char* c : kCreatures) {
        // Cells 0 to 15 are the idle and walk rows. Jumping cells would not belong here, since
        // their feet leave the ground.
        for (int i = 0; i < 16; ++i) {
            const int row = lowest_opaque_row(sheet(c, basics), (i % 8) * kCell, (i / 8) * kCell);
            EXPECT_NEAR(row, reference, 3) << c << " cell " << i;
        }
    }
}

// Opaque pixels of one cell, row by row.
using Mask = std::vector<std::vector<bool>>;

Mask cell_mask(const Image& img, int cell, int columns) {
    const int x0 = (cell % columns) * kCell, y0 = (cell / columns) * kCell;
    Mask m(kCell, std::vector<bool>(kCell));
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
            m[y][x] = img.alpha(x0 + x, y0 + y) >= 128;
        }
    }
    return m;
}

// The cell as a friends-list avatar shows it: 46 px, filled black.
Mask avatar_mask(const Image& img, int cell, int columns) {
    // 230 / 46 is exactly 5, so the blocks tile the cell with no pixels left over.
    constexpr int k = kCell / 46;
    const int x0 = (cell % columns) * kCell, y0 = (cell / columns) * kCell;
    Mask m(46, std::vector<bool>(46));
    for (int y = 0; y < 46; ++y) {
        for (int x = 0; x < 46; ++x) {
            int sum = 0;
            for (int dy = 0; dy < k; ++dy) {
                for (int dx = 0; dx < k; ++dx) {
                    sum += img.alpha(x0 + x * k + dx, y0 + y * k + dy);
                }
            }
            // A block is set when its mean alpha reaches 128, that is when its 25 pixels sum to
            // 3200 or more. Comparing sums avoids rounding a division.
            m[y][x] = sum >= 128 * k * k;
        }
    }
    return m;
}

// Both masks must have the same size, as only the first one's bounds are used.
int differing(const Mask& a, const Mask& b, int from_row = 0) {
    int n = 0;
    for (std::size_t y = from_row; y < a.size(); ++y) {
        for (std::size_t x = 0; x < a[y].size(); ++x) {
            n += a[y][x] != b[y][x];
        }
    }
    return n;
}

struct Centroid {
    double x = 0, y = 0;
};

// Mean position of the opaque pixels above to_row, which is itself excluded. It reads kCell
// columns, so it takes full cell masks, not the 46-pixel ones. An empty area gives 0, 0 instead of
// dividing by zero.
Centroid centroid(const Mask& m, int to_row) {
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < to_row; ++y) {
        for (int x = 0; x < kCell; ++x) {
            if (m[y][x]) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    return n > 0 ? Centroid{sx / n, sy / n} : Centroid{};
}

TEST_F(SpriteSheets, IdleSilhouettesAreToldApartAtAvatarSize) {
    const SheetGrid& basics = kGrids[0];
    std::vector<Mask> shapes;
    for (const char* c : kCreatures) {
        shapes.push_back(avatar_mask(sheet(c, basics), 0, basics.columns));
    }
    for (std::size_t a = 0; a < shapes.size(); ++a) {
        for (std::size_t b = a + 1; b < shapes.size(); ++b) {
            int both = 0, either = 0;
            for (int y = 0; y < 46; ++y) {
                for (int x = 0; x < 46; ++x) {
                    both += shapes[a][y][x] && shapes[b][y][x];
                    either += shapes[a][y][x] || shapes[b][y][x];
                }
            }
            // One body shape under different ears overlaps by three quarters or more.
            EXPECT_LT(double(both) / either, 0.7) << kCreatures[a] << " and " << kCreatures[b];
        }
    }
}

// A face stands for the creature's first idle cell: the same outline at its
// own scale (not another cell, creature or a shifted crop), nothing cut at its
// edges, transparent corners.
TEST_F(SpriteSheets, FaceIsTheFirstIdleCellScaledDown) {
    const SheetGrid& basics = kGrids[0];
    // 230 / 160 = 1.4375 cell pixels for each face pixel.
    constexpr double kScale = double(kCell) / kFaceSide;
    for (const char* c : kCreatures) {
        SCOPED_TRACE(c);
        const Image face(face_path(c));
        ASSERT_TRUE(face.ok());
        ASSERT_EQ(face.width(), kFaceSide);
        std::vector<int> overlap(kCreatures.size());
        int face_opaque = 0;
        for (std::size_t k = 0; k < kCreatures.size(); ++k) {
            const Image& cell = sheet(kCreatures[k], basics);
            int both = 0, either = 0;
            for (int y = 0; y < kFaceSide; ++y) {
                for (int x = 0; x < kFaceSide; ++x) {
                    const bool in_face = face.alpha(x, y) >= 128;
                    // Samples the cell under the centre of the face pixel. Face column 159 maps to
                    // 159.5 * 1.4375 = 229.28, so column 229, the last one in the cell.
                    const bool in_cell = cell.alpha(int((x + 0.5) * kScale), int((y + 0.5) * kScale)) >= 128;
                    both += in_face && in_cell;
                    either += in_face || in_cell;
                }
            }
            // A whole percentage, rounded down, so 89.9 becomes 89 and misses the limit of 90.
            overlap[k] = either > 0 ? 100 * both / either : 0;
            // The conversion to std::string compares the text; two plain char pointers would
            // compare addresses.
            if (kCreatures[k] == std::string(c)) {
                face_opaque = both;
            }
        }
        const std::size_t own = std::find(kCreatures.begin(), kCreatures.end(), std::string(c)) - kCreatures.begin();
        EXPECT_GE(overlap[own], 90) << "outline differs from the idle cell";
        for (std::size_t k = 0; k < kCreatures.size(); ++k) {
            if (k != own) {
                EXPECT_GT(overlap[own], overlap[k]) << "closer to " << kCreatures[k];
            }
        }
        // The 6000-pixel minimum for a full cell shrinks with the area: 6000 / 2.066 is about
        // 2904.
        EXPECT_GT(face_opaque, 6000 / (kScale * kScale)) << "too little of the creature";
        EXPECT_TRUE(corners_clear(face, 0, 0, kFaceSide, kFaceSide));
    }
}

// The walk (cells 8–15, facing left) must step, rise and fall, lean into the
// direction and loop without a jump from its last cell to its first.
TEST_F(SpriteSheets, WalkStepsLeansAndLoops) {
    const SheetGrid& basics = kGrids[0];
    constexpr int kGround = 216;
    for (const char* c : kCreatures) {
        SCOPED_TRACE(c);
        const Image& img = sheet(c, basics);
        std::vector<Mask> walk;
        for (int i = 8; i < 16; ++i) {
            walk.push_back(cell_mask(img, i, basics.columns));
        }
        double lowest = kCell, highest = 0, mean_x = 0;
        for (const Mask& m : walk) {
            // Only rows above 186 count, so the swinging feet do not hide the movement of the
            // body.
            const Centroid at = centroid(m, kGround - 30);
            lowest = std::min(lowest, at.y);
            highest = std::max(highest, at.y);
            mean_x += at.x / walk.size();
        }
        // Rows grow downward, so lowest is the smallest row, the body's highest point on screen.
        // The difference is the same either way round.
        EXPECT_GE(highest - lowest, 4.0) << "the body neither rises nor falls";
        const double idle_x = centroid(cell_mask(img, 0, basics.columns), kGround - 30).x;
        // The creature faces left, so leaning forward moves the mean x below that of the idle
        // cell.
        EXPECT_LT(mean_x, idle_x - 2.0) << "no lean toward the facing side";

        int largest_step = 0;
        for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
            largest_step = std::max(largest_step, differing(walk[i], walk[i + 1]));
        }
        // The step from cell 15 back to cell 8 may change no more pixels than the largest of the
        // seven steps within the walk. This scales with each creature's size and gait, where a
        // fixed limit would not.
        EXPECT_LE(differing(walk.back(), walk.front()), largest_step) << "the loop jumps at its seam";
    }
}

// Returns 0 or an error number and does not wait, so the caller must collect the child through
// pid. The argument pointers refer to the two local strings, which need only outlive the spawn
// call.
int run_generator(const fs::path& out, pid_t& pid) {
    const std::string exe = REVERI_ART_EXE;
    const std::string dir = out.string();
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(dir.c_str()), nullptr};
    return posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);
}

TEST(Generator, TwoRunsWriteIdenticalBytes) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const fs::path base = fs::temp_directory_path() / ("reveri-art-test-" + std::to_string(getpid()));
    const fs::path a = base / "a", b = base / "b";
    // Clears leftovers under the same name, since a stale file in a would be compared and counted.
    fs::remove_all(base);
    // Both runs at once: the machine has two cores and each run takes a while.
    pid_t pa = 0, pb = 0;
    ASSERT_EQ(run_generator(a, pa), 0);
    ASSERT_EQ(run_generator(b, pb), 0);
    int sa = 0, sb = 0;
    ASSERT_EQ(waitpid(pa, &sa, 0), pa);
    ASSERT_EQ(waitpid(pb, &sb, 0), pb);
    // A run ended by a signal fails here as well, before any half-written output is compared.
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);

    std::size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const fs::path rel = fs::relative(entry.path(), a);
        SCOPED_TRACE(rel.string());
        ASSERT_TRUE(fs::exists(b / rel));
        EXPECT_TRUE(read_bytes(entry.path()) == read_bytes(b / rel));
        ++compared;
    }
    // The 33 assets plus seven further files make 40. Without this count, two runs that both wrote
    // nothing would pass.
    EXPECT_EQ(compared, kCreatures.size() * (kGrids.size() + 1) + kPlant.size() + 6 + 1);
    fs::remove_all(base);
}

}  // namespace
