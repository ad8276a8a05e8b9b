#include "panel_writer.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace host {

namespace {

// One line of the file: its text and its ending ("\r\n", "\n" or none, for
// a last line without one).
struct Line {
    std::string text;
    std::string ending;
};

std::vector<Line> split_lines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back({text.substr(at), ""});
            break;
        }
        std::size_t body = end > at && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back({text.substr(at, body - at), text.substr(body, end + 1 - body)});
        at = end + 1;
    }
    return lines;
}

bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool same_field(const std::string& written, const std::string& wanted) {
    std::string a = trimmed(written), b = trimmed(wanted);
    if (a == b) return true;
    // "020" and "20", "foo.gau" and "foo": written otherwise, read alike.
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    if (lower(a) == lower(b) + ".gau") return true;
    char* end_a = nullptr;
    char* end_b = nullptr;
    long number_a = std::strtol(a.c_str(), &end_a, 10), number_b = std::strtol(b.c_str(), &end_b, 10);
    return !a.empty() && !b.empty() && *end_a == '\0' && *end_b == '\0' && number_a == number_b;
}

// `value` as written, with the comma-separated fields that differ from
// `wanted` replaced and each field's spacing kept; fields added take the
// spacing the value's first comma has.
std::string replace_fields(const std::string& value, const std::vector<std::string>& wanted) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        std::size_t comma = value.find(',', at);
        fields.push_back(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    std::string separator = fields.size() > 1 && !fields[1].empty() && blank(fields[1][0]) ? ", " : ",";
    std::string out;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (i > 0) out += i < fields.size() ? "," : separator;
        if (i < fields.size() && same_field(fields[i], wanted[i])) {
            out += fields[i];
        } else if (i < fields.size()) {
            // The new text in place of the old, between the old spacing.
            const std::string& old = fields[i];
            std::size_t begin = 0, end = old.size();
            while (begin < end && blank(old[begin])) ++begin;
            while (end > begin && blank(old[end - 1])) --end;
            out += old.substr(0, begin) + wanted[i] + old.substr(end);
        } else {
            out += wanted[i];
        }
    }
    return out;
}

std::vector<std::string> split_fields(const std::string& value) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        std::size_t comma = value.find(',', at);
        fields.push_back(trimmed(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (comma == std::string::npos) return fields;
        at = comma + 1;
    }
}

// A window's keys and their values, as the writer compares them: a key
// left out has no value.
std::map<std::string, std::string> values_of(const PanelWindow& window) {
    std::map<std::string, std::string> values;
    if (!window.bitmap_name.empty()) values["file"] = window.bitmap_name;
    values["background_color"] = colour_value(window.background_colour);
    if (window.width && window.height) values["size_mm"] = std::to_string(*window.width) + ", " + std::to_string(*window.height);
    if (window.position) values["position"] = std::to_string(*window.position);
    values["visible"] = window.visible ? "1" : "0";
    if (!window.ident.empty()) values["ident"] = window.ident;
    for (const auto& gauge : window.gauges) values[gauge.key] = gauge_value(gauge);
    return values;
}

// What a window reads as when a key is left out: no line is written for it.
bool is_default(const std::string& key, const std::string& value) {
    return (key == "background_color" && value == colour_value(0)) || (key == "visible" && value == "1");
}

std::string window_name(int number) { return "Window" + std::string(number < 10 ? "0" : "") + std::to_string(number); }

}  // namespace

std::string gauge_value(const PanelGaugeLine& gauge) {
    std::string value = gauge.module + ", " + std::to_string(gauge.x) + ", " + std::to_string(gauge.y);
    if (gauge.width) value += ", " + std::to_string(*gauge.width);
    return value;
}

std::string colour_value(std::uint32_t colour) {
    return std::to_string(colour >> 16 & 0xFF) + ", " + std::to_string(colour >> 8 & 0xFF) + ", " +
           std::to_string(colour & 0xFF);
}

std::string write_panel_file(const std::string& text, const PanelFile& edited) {
    PanelFile before = parse_panel_file(text, edited.path);
    std::vector<Line> lines = split_lines(text);
    // The ending new lines take: the file's first, or the platform's own.
    std::string ending = "\r\n";
    for (const auto& line : lines)
        if (!line.ending.empty()) {
            ending = line.ending;
            break;
        }
    std::vector<bool> removed(lines.size(), false);
    std::map<int, std::vector<std::string>> added_after;  // line number -> new lines after it
    std::vector<std::string> appended;                     // new windows, at the end

    for (const auto& window : edited.windows) {
        auto old = std::find_if(before.windows.begin(), before.windows.end(),
                                [&](const PanelWindow& each) { return each.number == window.number; });
        std::map<std::string, std::string> wanted = values_of(window);
        if (old == before.windows.end()) {
            appended.push_back("");
            appended.push_back("[" + window_name(window.number) + "]");
            for (const char* key : {"file", "background_color", "size_mm", "position", "visible", "ident"})
                if (wanted.count(key) && !is_default(key, wanted[key])) appended.push_back(std::string(key) + "=" + wanted[key]);
            for (const auto& gauge : window.gauges) appended.push_back(gauge.key + "=" + wanted[gauge.key]);
            continue;
        }
        std::map<std::string, std::string> had = values_of(*old);
        int last_line = old->line;
        for (const auto& [key, line] : old->key_lines) last_line = std::max(last_line, line);
        // Keys whose value changed or went away, in place.
        for (const auto& [key, line] : old->key_lines) {
            if (!had.count(key)) continue;  // a key the host does not know: kept
            auto now = wanted.find(key);
            if (now == wanted.end()) {
                removed[line - 1] = true;
                continue;
            }
            if (now->second == had[key]) continue;
            std::string& body = lines[line - 1].text;
            std::size_t equals = body.find('=');
            std::size_t comment = body.find(';', equals);
            std::size_t end = comment == std::string::npos ? body.size() : comment;
            while (end > equals + 1 && blank(body[end - 1])) --end;
            std::size_t begin = equals + 1;
            while (begin < end && blank(body[begin])) ++begin;
            body = body.substr(0, begin) + replace_fields(body.substr(begin, end - begin), split_fields(now->second)) +
                   body.substr(end);
        }
        // Keys new to the window, after its last key.
        for (const auto& [key, value] : wanted) {
            if (old->key_lines.count(key) || is_default(key, value)) continue;
            added_after[last_line].push_back(key + "=" + value);
        }
    }
    // Gauges in key order, as a panel file lists them.
    for (auto& [line, keys] : added_after) std::sort(keys.begin(), keys.end());

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto more = added_after.find(static_cast<int>(i) + 1);
        std::string line_ending = lines[i].ending;
        if (!removed[i]) {
            // A last line without an ending gets one when a line follows it.
            bool followed = more != added_after.end() || (i + 1 == lines.size() && !appended.empty());
            out += lines[i].text + (line_ending.empty() && followed ? ending : line_ending);
        }
        if (more != added_after.end())
            for (std::size_t k = 0; k < more->second.size(); ++k) {
                bool last = i + 1 == lines.size() && k + 1 == more->second.size() && appended.empty();
                out += more->second[k] + (last && line_ending.empty() ? "" : ending);
            }
    }
    for (const auto& line : appended) out += line + ending;
    return out;
}

}  // namespace host
