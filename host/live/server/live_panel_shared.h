// What the live panel's own files share, and the scenarios that replay it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// A sound's samples, the data chunk of its WAV file, as 16 hexadecimal
// digits (FNV-1a, 64 bits): enough to tell one sound from another.
inline std::string samples_hash(std::string_view wav) {
    std::string_view samples;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + i])); };
        std::uint32_t size = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
        if (wav.substr(at, 4) == "data") {
            samples = wav.substr(at + 8, std::min<std::size_t>(size, wav.size() - at - 8));
            break;
        }
        if (size > wav.size() - at - 8) break;
        at += 8 + size + (size & 1);
    }
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : samples) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    char text[20];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace host::live
