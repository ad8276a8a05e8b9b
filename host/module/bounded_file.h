// Files read whole, within a bound: a name can lead to a device (/dev/zero)
// or to something far larger than any file of its kind, and neither may
// make the host read or hold without bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace host {

// A module file (a gauge module is some tens of KiB).
inline constexpr std::uintmax_t most_module_file_bytes = 64u * 1024 * 1024;

// Why `path` cannot be read as a file of at most `most`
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

}  // namespace host
