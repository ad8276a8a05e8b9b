// What the live panel's own files share; nothing else includes it.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/beast/core/detail/base64.hpp>

namespace host::live {

inline constexpr auto open_wait = std::chrono::seconds(30);
inline constexpr std::size_t log_limit = 20000;
inline constexpr std::size_t key_events_kept = 20;
inline constexpr std::size_t stopped_faults_kept = 8;

inline std::string hex_text(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

inline std::string base64(std::string_view bytes) {
    std::string out(boost::beast::detail::base64::encoded_size(bytes.size()), '\0');
    out.resize(boost::beast::detail::base64::encode(out.data(), bytes.data(), bytes.size()));
    return out;
}

// A path as UTF-8 text, for JSON.
inline std::string utf8(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A frequency word's digits, one per nibble, most significant first.
inline std::string word_digits(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(word & 0xFFFF));
    return text;
}

}  // namespace host::live
