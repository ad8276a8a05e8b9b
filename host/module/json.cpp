/*
 * Converts between host values and their JSON forms: compact one-line text, whole numbers without
 * a fraction, and non-finite variable values as strings and back. It also builds an indented
 * reading form of reports by recursing through objects and arrays, putting flat values on one
 * line.
 */
#include "json.h"

#include <cmath>
#include <limits>

namespace host {

std::string json_line(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

Json json_number(double value) {
    // Whole values under 1e15 in magnitude become integers, so 40.0 is written as 40; 2.5, NaN and
    // infinities stay doubles.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return static_cast<long long>(value);
    return value;
}

nlohmann::json variable_number_json(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

double variable_number_of(const nlohmann::json& value) {
    if (value.is_number()) return value.get<double>();
    if (value == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (value == "inf") return std::numeric_limits<double>::infinity();
    if (value == "-inf") return -std::numeric_limits<double>::infinity();
    throw std::invalid_argument("a number, \"nan\", \"inf\" or \"-inf\"");
}

namespace {

// Scalars and arrays of scalars, the empty array included, are flat; objects never are.
bool is_flat(const Json& value) {
    if (value.is_array()) {
        for (const auto& item : value)
            if (item.is_structured()) return false;
        return true;
    }
    return !value.is_object();
}

std::string flat_text(const Json& value) {
    if (value.is_string()) {
        // The dump escapes the string; only the outer quotes are stripped.
        std::string quoted = json_line(value);
        return quoted.substr(1, quoted.size() - 2);
    }
    if (value.is_array()) {
        std::string out;
        for (const auto& item : value) out += (out.empty() ? "" : ", ") + flat_text(item);
        // An empty array reads as (none).
        return out.empty() ? "(none)" : out;
    }
    return json_line(value);
}

}  // namespace

std::string reading_text(const Json& value, int indent) {
    std::string pad(static_cast<std::size_t>(indent), ' ');
    std::string out;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (is_flat(member)) {
                out += pad + key + ": " + flat_text(member) + "\n";
            } else if (member.is_object() && member.empty()) {
                out += pad + key + ": (none)\n";
            } else {
                out += pad + key + ":\n" + reading_text(member, indent + 2);
            }
        }
    } else if (value.is_array()) {
        if (value.empty()) return pad + "(none)\n";
        for (const auto& item : value) {
            if (is_flat(item)) {
                out += pad + "- " + flat_text(item) + "\n";
            } else {
                // The nested text starts with indent + 2 spaces, and dropping indent + 1 of them
                // leaves one after the dash: at indent 0, the lines '  a: 1' and '  b: 2' become
                // '- a: 1' and '  b: 2'.
                std::string inner = reading_text(item, indent + 2);
                out += pad + "-" + inner.substr(static_cast<std::size_t>(indent) + 1);
            }
        }
    } else {
        out = pad + flat_text(value) + "\n";
    }
    return out;
}

}  // namespace host
