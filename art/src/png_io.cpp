/*
 * Encodes Cairo surfaces as PNG data in memory, then saves that data alone or packed into an icon
 * file. Errors travel back as text, with an empty string for success. Both writers finish encoding
 * before they open the target, so an encoding failure leaves an existing file untouched.
 */
#include "png_io.hpp"

#include <cstdint>
#include <fstream>

namespace art {
namespace {

// Cairo delivers the PNG in pieces, so each call appends to the vector passed as closure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Low byte first, as the icon format requires, whatever the host's byte order: 0x0120 becomes 20
// 01.
void put16(std::vector<unsigned char>& v, std::uint16_t x) {
    v.push_back(static_cast<unsigned char>(x & 0xff));
    v.push_back(static_cast<unsigned char>(x >> 8));
}

void put32(std::vector<unsigned char>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<unsigned char>((x >> (8 * i)) & 0xff));
    }
}

std::string write_bytes(const std::vector<unsigned char>& bytes, const std::filesystem::path& path) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes buffered data, so the single test below catches failures to open,
    // write or flush.
    f.close();
    if (!f) {
        return "cannot write " + path.string();
    }
    return {};
}

}  // namespace

// Replaces the previous contents of out; after an error it may hold part of a PNG.
std::string encode_png(cairo_surface_t* surface, std::vector<unsigned char>& out) {
    out.clear();
    const cairo_status_t st = cairo_surface_write_to_png_stream(surface, append_bytes, &out);
    if (st != CAIRO_STATUS_SUCCESS) {
        return cairo_status_to_string(st);
    }
    return {};
}

std::string write_png(cairo_surface_t* surface, const std::filesystem::path& path) {
    std::vector<unsigned char> bytes;
    if (std::string err = encode_png(surface, bytes); !err.empty()) {
        return path.string() + ": " + err;
    }
    return write_bytes(bytes, path);
}

std::string write_ico(const std::vector<cairo_surface_t*>& images, const std::filesystem::path& path) {
    // All frames are encoded up front because the directory, which precedes them in the file,
    // records their sizes and offsets.
    std::vector<std::vector<unsigned char>> pngs(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (std::string err = encode_png(images[i], pngs[i]); !err.empty()) {
            return path.string() + ": " + err;
        }
    }
    std::vector<unsigned char> ico;
    put16(ico, 0);
    put16(ico, 1);  // icon
    put16(ico, static_cast<std::uint16_t>(images.size()));
    // The data follows a 6-byte header and 16 bytes per entry: with 7 images the first PNG starts
    // at 118, and if it takes 500 bytes the second starts at 618.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int w = cairo_image_surface_get_width(images[i]);
        const int h = cairo_image_surface_get_height(images[i]);
        ico.push_back(static_cast<unsigned char>(w >= 256 ? 0 : w));  // 0 means 256
        ico.push_back(static_cast<unsigned char>(h >= 256 ? 0 : h));
        ico.push_back(0);  // no palette
        ico.push_back(0);
        put16(ico, 1);   // planes
        put16(ico, 32);  // bits per pixel
        put32(ico, static_cast<std::uint32_t>(pngs[i].size()));
        put32(ico, offset);
        offset += static_cast<std::uint32_t>(pngs[i].size());
    }
    // Must keep the order of the entries, since their offsets were summed in that order.
    for (const auto& png : pngs) {
        ico.insert(ico.end(), png.begin(), png.end());
    }
    return write_bytes(ico, path);
}

}  // namespace art
