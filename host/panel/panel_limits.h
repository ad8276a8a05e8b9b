// What a panel file may ask for, stated once and checked before anything
// is allocated for it: a file of the simulator's style names sizes, counts
// and other files, and none of them may make the host read or hold
// without bound.
#pragma once

#include <cstdint>

#include "bounded_file.h"

namespace host::panel_limits {

// A window's size in pixels, each way; all windows' pixels together.
inline constexpr int most_window_side = 2048;
inline constexpr std::uint64_t most_panel_pixels = 16u * 1024 * 1024;
// Gauges placed in one window, and in the whole panel (in the live panel
// each is a process of its own).
inline constexpr int most_gauges_per_window = 64;
inline constexpr int most_gauges = 128;
// Files the panel reads: itself, and a window's bitmap (a 2048 x 2048
// picture at 32 bits, with its headers).
inline constexpr std::uintmax_t most_panel_file_bytes = 1024 * 1024;
inline constexpr std::uintmax_t most_bitmap_file_bytes = 16u * 1024 * 1024 + 4096;
}  // namespace host::panel_limits
