// reveri-art OUTPUT_DIR: draws every sprite sheet, each creature's small
// resting picture, the plant's pictures, the icons and a review contact sheet
// into OUTPUT_DIR/{assets,icons}.
#include "cairo_handles.hpp"
#include "contact_sheet.hpp"
#include "icons.hpp"
#include "plant.hpp"
#include "png_io.hpp"
#include "render.hpp"
#include "sheets.hpp"
#include "species.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using namespace art;

namespace {

// Pairs a plant picture with its file name, without extension; the same name labels it on the
// contact sheet.
struct PlantOutput {
    PlantPicture picture;
    const char* name;
};
constexpr std::array<PlantOutput, 8> kPlantOutputs{{
    {PlantPicture::Still, "stage-5"},
    {PlantPicture::Blink, "stage-5-blink"},
    {PlantPicture::Eat1, "eat-1"},
    {PlantPicture::Eat2, "eat-2"},
    {PlantPicture::Eat3, "eat-3"},
    {PlantPicture::Eat4, "eat-4"},
    {PlantPicture::Eat5, "eat-5"},
    {PlantPicture::Eat6, "eat-6"},
}};

// The size decides whether an icon joins icon.ico (256 or less), and the name whether it becomes a
// PNG of its own. The 512 entry is therefore a PNG only, and 16, 48 and 64 exist only as frames.
struct IconOutput {
    int size;
    const char* name;  // nullptr: only inside icon.ico
};
constexpr std::array<IconOutput, 8> kIcons{{
    {16, nullptr},
    {24, "24x24.png"},
    {32, "32x32.png"},
    {48, nullptr},
    {64, nullptr},
    {128, "128x128.png"},
    {256, "128x128@2x.png"},
    {512, "512x512.png"},
}};

// Sharp in an ~80 px tile on a 2× screen.
constexpr int kFaceSide = 160;

// Returns false so that run can report and stop in one statement.
bool fail(const std::string& message) {
    std::fprintf(stderr, "reveri-art: %s\n", message.c_str());
    return false;
}

// Writes files as it goes and stops at the first failure, leaving the files already written in
// place.
bool run(const fs::path& out) {
    const fs::path assets = out / "assets";
    const fs::path icons_dir = out / "icons";
    std::error_code ec;
    // The error code overload does not throw, and ec is not read: the directory test below
    // decides, which also accepts directories that already existed.
    fs::create_directories(assets, ec);
    fs::create_directories(icons_dir, ec);
    if (!fs::is_directory(assets) || !fs::is_directory(icons_dir)) {
        return fail("cannot create " + assets.string() + " and " + icons_dir.string());
    }

    // The review lists and icon frames hold raw pointers, so the handles collected here must
    // outlive both write_ico and render_contact_sheet.
    std::vector<Surface> keep;  // surfaces referenced by the contact sheet
    std::vector<CreatureSheets> review;
    for (const Species& sp : all_species()) {
        CreatureSheets creature{std::string(sp.id), {}};
        for (const SheetKind& kind : sheet_kinds()) {
            const std::string name = std::string(sp.id) + "-" + std::string(kind.name);
            Surface sheet = render_sheet(sp, kind.name);
            if (std::string err = write_png(sheet.get(), assets / (name + ".png")); !err.empty()) {
                return fail(err);
            }
            // The face is cut from the first cell of the finished basics sheet, so it shares that
            // sheet's reduced colours.
            if (kind.name == "basics") {
                Surface face = render_face(sheet.get(), kFaceSide);
                if (std::string err = write_png(face.get(), assets / (std::string(sp.id) + "-face.png")); !err.empty()) {
                    return fail(err);
                }
            }
            // The raw pointer is taken before the handle is moved into keep.
            creature.sheets.push_back({name, sheet.get(), kind.columns, kind.rows});
            keep.push_back(std::move(sheet));
        }
        review.push_back(std::move(creature));
    }

    std::vector<ReviewSheet> plant_review;
    for (const PlantOutput& p : kPlantOutputs) {
        Surface picture = render_plant(p.picture);
        if (std::string err = write_png(picture.get(), assets / (std::string(p.name) + ".png")); !err.empty()) {
            return fail(err);
        }
        // A single picture is passed as a grid of one column and one row.
        plant_review.push_back({p.name, picture.get(), 1, 1});
        keep.push_back(std::move(picture));
    }

    std::vector<cairo_surface_t*> ico_frames;
    std::vector<cairo_surface_t*> icon_review;
    for (const IconOutput& icon : kIcons) {
        Surface image = render_icon(icon.size);
        if (icon.name != nullptr) {
            if (std::string err = write_png(image.get(), icons_dir / icon.name); !err.empty()) {
                return fail(err);
            }
            icon_review.push_back(image.get());
        }
        // An .ico entry stores each side in one byte, with 0 standing for 256, so larger images
        // cannot be described there.
        if (icon.size <= 256) {
            ico_frames.push_back(image.get());
        }
        keep.push_back(std::move(image));
    }
    if (std::string err = write_ico(ico_frames, icons_dir / "icon.ico"); !err.empty()) {
        return fail(err);
    }

    // Drawn last because it needs all the surfaces gathered above; it goes directly into the
    // output directory, beside assets and icons.
    Surface contact = render_contact_sheet(review, plant_review, icon_review);
    if (std::string err = write_png(contact.get(), out / "contact-sheet.png"); !err.empty()) {
        return fail(err);
    }
    return true;
}

}  // namespace

// Exits with 0 on success, 1 when drawing or writing fails, and 2 for a wrong argument count.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reveri-art OUTPUT_DIR\n");
        return 2;
    }
    // Exceptions from drawing, such as an unknown sheet name, or from the file system end as the
    // same kind of message as ordinary failures.
    try {
        return run(argv[1]) ? 0 : 1;
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
}
