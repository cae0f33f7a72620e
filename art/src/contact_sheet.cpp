/*
 * Lays out all finished sheets, plant pictures and icons on one large image for checking by eye.
 * render_contact_sheet works out the size first, then moves a running y down through one block per
 * creature, a plant row and an icon row. draw_sheet paints cell backgrounds, the sheet itself,
 * then borders, ground lines and numbers on top. The pictures passed in are borrowed and just
 * read, and the caller owns the result.
 */
#include "contact_sheet.hpp"

#include "sheets.hpp"
#include "shapes.hpp"

#include <algorithm>
#include <string>

namespace art {
namespace {

constexpr double kScale = 0.5;
constexpr double kCellShown = kCell * kScale;
constexpr double kGap = 24;
constexpr double kTitle = 40;
// Light and dark cells alternate so both wallpapers are judged at once.
constexpr Color kLightBg = hex(0xe9edf2);
constexpr Color kDarkBg = hex(0x1b2433);

void label(cairo_t* cr, double x, double y, const std::string& text, double size, Color c) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    set_color(cr, c);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void draw_sheet(cairo_t* cr, double x, double y, const ReviewSheet& sheet) {
    label(cr, x, y - 8, sheet.label, 16, hex(0xffffff));
    for (int i = 0; i < sheet.columns * sheet.rows; ++i) {
        const double cx = x + (i % sheet.columns) * kCellShown;
        const double cy = y + (i / sheet.columns) * kCellShown;
        // A checkerboard from column plus row: with 8 columns, cell 9 is column 1 of row 1, the
        // sum is 2, and it is light.
        const bool dark = ((i % sheet.columns) + (i / sheet.columns)) % 2 == 1;
        cairo_rectangle(cr, cx, cy, kCellShown, kCellShown);
        set_color(cr, dark ? kDarkBg : kLightBg);
        cairo_fill(cr);
    }
    {
        Saved s(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, kScale, kScale);
        // The source is fixed to the transform in force when it is set, so it has to follow the
        // translate and scale.
        cairo_set_source_surface(cr, sheet.image, 0, 0);
        // The filter belongs to the source pattern just created, so it cannot be set earlier.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    }
    for (int i = 0; i < sheet.columns * sheet.rows; ++i) {
        const double cx = x + (i % sheet.columns) * kCellShown;
        const double cy = y + (i / sheet.columns) * kCellShown;
        // Inset by half the line width, so the border falls wholly inside its cell.
        cairo_rectangle(cr, cx + 0.5, cy + 0.5, kCellShown - 1, kCellShown - 1);
        cairo_set_line_width(cr, 1);
        set_color(cr, hex(0x7f8a99, 0.6));
        cairo_stroke(cr);
        // Ground line, to check feet sit on it.
        cairo_move_to(cr, cx + 4, cy + kGroundY * kScale + 2.5);
        // The sheet's scale has been undone by now, so the ground height is scaled by hand.
        cairo_line_to(cr, cx + kCellShown - 4, cy + kGroundY * kScale + 2.5);
        set_color(cr, hex(0xff4060, 0.35));
        cairo_stroke(cr);
        rounded_rect_path(cr, cx + 3, cy + 3, 24, 15, 4);
        set_color(cr, hex(0x000000, 0.55));
        cairo_fill(cr);
        label(cr, cx + 6, cy + 15, std::to_string(i), 11, hex(0xffffff));
    }
}

}  // namespace

Surface render_contact_sheet(const std::vector<CreatureSheets>& creatures,
                             const std::vector<ReviewSheet>& plant_pictures,
                             const std::vector<cairo_surface_t*>& icons) {
    // Per creature: basics, sleep and eat in the left column, emotions on the right.
    const double block_w = 8 * kCellShown * 2 + kGap * 3;
    // Left column: 4 + 2 + 1 rows of cells, each sheet with its caption.
    const double block_h = kTitle + 24 + 7 * kCellShown + 3 * (kGap + 4) + 16;
    // A plant picture 793 high at 0.35 takes 277.55. The plant loop below uses the same numbers,
    // so change them together.
    const double plant_h = kTitle + 793 * 0.35 + 40;
    const double icons_h = kTitle + 256 + 40;
    // The width comes from the creature block alone, and a plant or icon row that runs past it is
    // cut off.
    const int width = static_cast<int>(block_w);
    const int height = static_cast<int>(block_h * creatures.size() + plant_h + icons_h);
    Surface out = make_image(width, height);
    Context cr = make_context(out);
    cairo_set_source_rgb(cr.get(), 0.24, 0.27, 0.32);
    cairo_paint(cr.get());

    double y = 0;
    for (const CreatureSheets& c : creatures) {
        label(cr.get(), kGap, y + 30, c.label, 26, hex(0xffe9a8));
        const double top = y + kTitle + 24;
        double left_y = top;
        for (const ReviewSheet& s : c.sheets) {
            // The label decides the column. An emotions sheet goes to the top right and does not
            // advance left_y, so a second one for the same creature would cover the first.
            if (s.label.find("emotions") != std::string::npos) {
                draw_sheet(cr.get(), kGap * 2 + 8 * kCellShown, top, s);
            } else {
                draw_sheet(cr.get(), kGap, left_y, s);
                left_y += s.rows * kCellShown + kGap + 4;
            }
        }
        // Blocks advance by a fixed height, so the left column must fit its seven rows of cells.
        y += block_h;
    }

    label(cr.get(), kGap, y + 30, "feuille", 26, hex(0xffe9a8));
    double x = kGap;
    for (std::size_t i = 0; i < plant_pictures.size(); ++i) {
        const ReviewSheet& p = plant_pictures[i];
        const double w = 396 * 0.35, h = 793 * 0.35;
        cairo_rectangle(cr.get(), x, y + kTitle + 20, w, h);
        set_color(cr.get(), i % 2 ? kDarkBg : kLightBg);
        cairo_fill(cr.get());
        {
            Saved s(cr.get());
            cairo_translate(cr.get(), x, y + kTitle + 20);
            cairo_scale(cr.get(), 0.35, 0.35);
            cairo_set_source_surface(cr.get(), p.image, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
            cairo_paint(cr.get());
        }
        label(cr.get(), x, y + kTitle + 14, p.label, 13, hex(0xffffff));
        x += w + 12;
    }
    y += plant_h;

    label(cr.get(), kGap, y + 30, "icons", 26, hex(0xffe9a8));
    x = kGap;
    // The whole row of icons is drawn twice side by side, first on light and then on dark, with x
    // running on.
    for (int bg = 0; bg < 2; ++bg) {
        for (cairo_surface_t* icon : icons) {
            const int s = cairo_image_surface_get_width(icon);
            // Large icons shrink to 256 and small ones keep their size: 512 is drawn at scale 0.5
            // and 48 at 1. The width stands for both sides, so icons are taken to be square.
            const double shown = std::min(s, 256);
            cairo_rectangle(cr.get(), x - 6, y + kTitle + 10, shown + 12, shown + 12);
            set_color(cr.get(), bg ? kDarkBg : kLightBg);
            cairo_fill(cr.get());
            // Restored at the end of each pass, so one icon's scale does not carry over to the
            // next.
            Saved sv(cr.get());
            cairo_translate(cr.get(), x, y + kTitle + 16);
            cairo_scale(cr.get(), shown / s, shown / s);
            cairo_set_source_surface(cr.get(), icon, 0, 0);
            cairo_paint(cr.get());
            x += shown + 24;
        }
    }
    return out;
}

}  // namespace art
