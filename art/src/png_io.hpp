#pragma once
// Writing pictures: PNG files, and Windows icons made of PNG frames.
#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

namespace art {

// Empty on success, else a description of the failure.
std::string write_png(cairo_surface_t* surface, const std::filesystem::path& path);
std::string encode_png(cairo_surface_t* surface, std::vector<unsigned char>& out);
// An .ico holding one PNG-compressed image per surface (each at most 256 px square).
std::string write_ico(const std::vector<cairo_surface_t*>& images, const std::filesystem::path& path);

}  // namespace art
