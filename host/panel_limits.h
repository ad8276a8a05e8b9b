// What a panel file may ask for, stated once and checked before anything
// is allocated for it: a file of the simulator's style names sizes, counts
// and other files, and none of them may make the host read or hold
// without bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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
// A module file (a gauge module is some tens of KiB).
inline constexpr std::uintmax_t most_module_file_bytes = 64u * 1024 * 1024;

// Why `path` cannot be read as one of the panel's files of at most `most`
// bytes (not there, not a plain file such as /dev/zero, too large), or
// nothing.
inline std::string unreadable(const std::filesystem::path& path, std::uintmax_t most) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return "there is no such file";
    if (!std::filesystem::is_regular_file(status)) return "it is not a plain file";
    auto size = std::filesystem::file_size(path, error);
    if (error) return "its size cannot be read";
    if (size > most) return "it has " + std::to_string(size) + " bytes, over " + std::to_string(most);
    return {};
}

// Reads the whole of `path`, or says why not: over `most` bytes is an
// error whatever the file system says of its size (under Wine a device can
// pass for a plain file of no bytes).
inline std::string read_bounded(const std::filesystem::path& path, std::uintmax_t most, std::string& bytes) {
    if (auto why = unreadable(path, most); !why.empty()) return why;
    std::ifstream file(path, std::ios::binary);
    if (!file) return "it cannot be opened";
    bytes.clear();
    char chunk[64 * 1024];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (bytes.size() > most) return "it has over " + std::to_string(most) + " bytes";
    }
    return {};
}

}  // namespace host::panel_limits
