// Pictures as PNG (through stb_image_write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "canvas.h"

namespace host {

// How hard the encoder works: stb's own default, and the live panel's
// frames, which are many and small, so speed counts over size.
constexpr int png_level_default = 8;
constexpr int png_level_fast = 2;

// A rectangle of 0x00RRGGBB pixels, `stride` pixels from one row to the next,
// as PNG bytes; empty when it cannot be encoded. Safe to call from any
// number of threads at once, each with its own level.
std::string png_bytes(const std::uint32_t* first_row, std::ptrdiff_t stride, int width, int height,
                      int level = png_level_default);

// False, with the reason in `error`, when the file cannot be written.
bool write_png(const Canvas& canvas, const std::filesystem::path& path, std::string& error);

}  // namespace host
