/*
 * Parses a panel file's text into windows, each holding its gauge lines, bitmap, colour, size and
 * flags, plus warnings for keys the host does not use. parse_panel_file reads the text line by
 * line, tracking the current [WindowNN] section and the keys already seen in it. A Reader built
 * for each line turns every problem into a PanelFileError carrying the file and line number.
 * read_panel_text bounds and loads the file first, and PanelFile::window later picks a parsed
 * window by number.
 */
#include "panel_file.h"
#include "panel_limits.h"

#include "edit_distance.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace host {

namespace {

std::string trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// getline yields no empty field after a trailing separator, so one is added: "1,2," gives "1", "2"
// and "". An empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(trim(part));
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

// Reader turns text into checked integers for one line; it holds a reference to the path, so the
// path must outlive it.
class Reader {
public:
    Reader(const std::filesystem::path& path, int line) : path_(path), line_(line) {}

    [[noreturn]] void fail(const std::string& problem) const {
        throw PanelFileError(path_, line_, problem);
    }

    int integer(const std::string& text, const std::string& what, long low, long high) const {
        if (text.empty()) fail(what + " is missing");
        errno = 0;
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        // The whole text must be the number: "12x" fails at end, and values beyond long fail
        // through ERANGE before the range check.
        if (*end != '\0' || errno == ERANGE) fail(what + " \"" + text + "\" is not a whole number");
        if (value < low || value > high)
            fail(what + " " + text + " is outside " + std::to_string(low) + " to " + std::to_string(high));
        return static_cast<int>(value);
    }

private:
    const std::filesystem::path& path_;
    int line_;
};

// The keys a window's section may hold, but its gaugeNN lines.
const char* const window_keys[] = {"file", "background_color", "size_mm", "position", "visible", "ident"};

// A key the host does not know, and the known one it is nearest to, if a
// slip or two away.
std::string unknown_key_text(const std::string& key, const std::string& window) {
    std::string text = key + "= is not a key of a window; [" + window + "] keeps it, but the host does not use it";
    std::string nearest;
    // best starts at 3, so only a known key fewer than 3 edits away is suggested, and the nearest
    // one wins.
    std::size_t best = 3;
    for (const char* known : window_keys)
        if (std::size_t distance = edit_distance(key, known); distance < best) {
            best = distance;
            nearest = known;
        }
    // "guage01", "gauges01": a gauge line, misspelt.
    std::size_t digits = key.find_last_not_of("0123456789") + 1;
    if (digits < key.size() && edit_distance(key.substr(0, digits), "gauge") <= 2) nearest = "gauge" + key.substr(digits);
    return nearest.empty() ? text : text + " (did you mean " + nearest + "=?)";
}

}  // namespace

PanelFileError::PanelFileError(const std::filesystem::path& file, int line, const std::string& text)
    : std::runtime_error(file.generic_string() + ":" + std::to_string(line) + ": " + text), line(line), text(text) {}

PanelNote PanelFileError::note(int window, std::string gauge) const {
    return {.severity = PanelNote::Severity::error,
            .line = line,
            .window = window,
            .gauge = std::move(gauge),
            .text = line ? text : what()};
}

std::string PanelNote::describe(const std::filesystem::path& file) const {
    std::string where = file.generic_string();
    if (line > 0) where += ":" + std::to_string(line);
    return where + (severity == Severity::error ? ": error: " : ": warning: ") + text;
}

PanelFile parse_panel_file(const std::string& text, const std::filesystem::path& path) {
    PanelFile panel;
    panel.path = path;
    // Notepad starts a file saved as UTF-8 with a byte order mark.
    std::istringstream in(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
    std::string raw;
    int gauges = 0;
    int number = 0;
    PanelWindow* window = nullptr;
    std::set<std::string> keys;
    std::set<int> numbers;
    while (std::getline(in, raw)) {
        ++number;
        Reader reader(path, number);
        std::string line = raw;
        // A ; starts a comment anywhere on the line, values included; lines starting with / are
        // skipped whole.
        if (std::size_t comment = line.find_first_of(";"); comment != std::string::npos) line.resize(comment);
        line = trim(line);
        if (line.empty() || line[0] == '/') continue;
        if (line.front() == '[') {
            if (line.back() != ']') reader.fail("a section name must end with ]");
            std::string name = trim(line.substr(1, line.size() - 2));
            // Section names match case-insensitively; only "window" followed by a digit opens a
            // window, and any other section sets window to nullptr so its keys are skipped.
            bool is_window = lower(name).rfind("window", 0) == 0 && name.size() > 6 &&
                             std::isdigit(static_cast<unsigned char>(name[6]));
            window = nullptr;
            if (!is_window) continue;
            // The digits after "window" give the number, from 0 to 99: [Window07] is 7, so a
            // [Window7] as well counts as given twice.
            int window_number = reader.integer(name.substr(6), "the number of [" + name + "]", 0, 99);
            if (!numbers.insert(window_number).second) reader.fail("[" + name + "]: a window of that number is given twice");
            panel.windows.emplace_back();
            window = &panel.windows.back();
            window->name = name;
            window->number = window_number;
            window->line = number;
            // Duplicate keys are caught per window: the set starts empty for each section.
            keys.clear();
            continue;
        }
        if (!window) continue;
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) reader.fail("\"" + line + "\" is not a key=value line");
        // Keys are lowercased before the duplicate check, so File= and file= in one window clash.
        std::string key = lower(trim(line.substr(0, equals)));
        std::string value = trim(line.substr(equals + 1));
        if (!keys.insert(key).second) reader.fail(key + " is given twice in [" + window->name + "]");
        window->key_lines[key] = number;
        // A gauge key is "gauge" followed by one or more digits and nothing else, e.g. gauge01.
        bool gauge_key = key.size() > 5 && key.rfind("gauge", 0) == 0 &&
                         std::all_of(key.begin() + 5, key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        if (gauge_key) {
            std::vector<std::string> parts = split(value, ',');
            if (parts.size() < 3 || parts.size() > 4)
                reader.fail(key + " must be \"module, x, y\" or \"module, x, y, width\"");
            PanelGaugeLine gauge;
            gauge.key = key;
            gauge.line = number;
            gauge.module = parts[0];
            if (gauge.module.empty()) reader.fail(key + ": the module name is missing");
            if (gauge.module.find_first_of("/\\:") != std::string::npos)
                reader.fail(key + ": \"" + gauge.module + "\" is a path, not a module name in the gauges folder");
            // A trailing .gau in any case is dropped, but a name that is only .gau is kept as
            // written.
            if (gauge.module.size() > 4 && lower(gauge.module.substr(gauge.module.size() - 4)) == ".gau")
                gauge.module.resize(gauge.module.size() - 4);
            gauge.x = reader.integer(parts[1], key + " x", -4096, 4096);
            gauge.y = reader.integer(parts[2], key + " y", -4096, 4096);
            if (parts.size() == 4) gauge.width = reader.integer(parts[3], key + " width", 1, 4096);
            // The per-window bound is checked before the panel-wide one; gauges counts every gauge
            // line accepted so far across all windows.
            if (static_cast<int>(window->gauges.size()) >= panel_limits::most_gauges_per_window)
                reader.fail(key + ": [" + window->name + "] places more than " +
                            std::to_string(panel_limits::most_gauges_per_window) + " gauges");
            if (++gauges > panel_limits::most_gauges)
                reader.fail(key + ": the panel places more than " + std::to_string(panel_limits::most_gauges) + " gauges");
            window->gauges.push_back(gauge);
        } else if (key == "file") {
            if (value.empty()) reader.fail("file= names no bitmap");
            // A bitmap beside the panel file or in a folder under it: the
            // file names no other place on the machine.
            std::filesystem::path named = std::filesystem::u8path(value);
            bool climbs = false;
            // Any .. part climbs out, wherever it stands in the path.
            for (const auto& part : named) climbs = climbs || part == "..";
            if (named.has_root_name() || named.has_root_directory() || climbs)
                reader.fail("file=" + value + ": a bitmap must be beside the panel file or in a folder under it");
            // The bitmap is resolved against the panel file's folder, not the working folder.
            window->bitmap = path.parent_path() / named;
            window->bitmap_name = value;
            window->bitmap_line = number;
        } else if (key == "background_color") {
            std::vector<std::string> parts = split(value, ',');
            if (parts.size() != 3) reader.fail("background_color must be \"red, green, blue\"");
            std::uint32_t colour = 0;
            // Each component shifts the earlier ones up a byte: "255, 128, 0" gives 0xFF8000.
            for (const auto& part : parts)
                colour = colour << 8 | static_cast<std::uint32_t>(reader.integer(part, "background_color", 0, 255));
            window->background_colour = colour;
        } else if (key == "size_mm") {
            std::vector<std::string> parts = split(value, ',');
            if (parts.size() != 2) reader.fail("size_mm must be \"width, height\"");
            window->width = reader.integer(parts[0], "size_mm width", 1, panel_limits::most_window_side);
            window->height = reader.integer(parts[1], "size_mm height", 1, panel_limits::most_window_side);
            // The sum runs over every window parsed so far, this one included with its new size;
            // windows without size_mm add 0.
            std::uint64_t pixels = 0;
            for (const auto& each : panel.windows)
                pixels += static_cast<std::uint64_t>(each.width.value_or(0)) * each.height.value_or(0);
            if (pixels > panel_limits::most_panel_pixels)
                reader.fail("size_mm: the windows hold more than " + std::to_string(panel_limits::most_panel_pixels) +
                            " pixels together");
        } else if (key == "position") {
            window->position = reader.integer(value, "position", 0, 8);
        } else if (key == "visible") {
            window->visible = reader.integer(value, "visible", 0, 1) == 1;
        } else if (key == "ident") {
            window->ident = value;
        } else {
            // Unknown keys are kept as warnings, not errors, so the panel still loads.
            panel.notes.push_back({.severity = PanelNote::Severity::warning,
                                   .line = number,
                                   .window = window->number,
                                   .text = unknown_key_text(key, window->name)});
        }
    }
    // Errors found after the last line carry only the path, no line number.
    if (panel.windows.empty())
        throw PanelFileError(path.generic_string() + ": no [Window00] (or other [WindowNN]) section");
    bool any_gauge = false;
    for (const auto& each : panel.windows) any_gauge = any_gauge || !each.gauges.empty();
    // A panel is refused when no window places a gauge; the message names the one window or gives
    // the count.
    if (!any_gauge)
        throw PanelFileError(path.generic_string() + ": " +
                             (panel.windows.size() == 1 ? "[" + panel.windows[0].name + "]"
                                                        : "each of its " + std::to_string(panel.windows.size()) +
                                                              " windows") +
                             " places no gauge");
    return panel;
}

const PanelWindow& PanelFile::window(int number) const {
    std::string known;
    for (const auto& each : windows) {
        if (each.number == number) return each;
        known += (known.empty() ? "" : ", ") + std::to_string(each.number);
    }
    // Numbers below 10 are padded to two digits so the section name reads as in the file, e.g.
    // [Window05].
    throw PanelFileError(path.generic_string() + ": no [Window" + (number < 10 ? "0" : "") + std::to_string(number) +
                         "] section (its windows: " + known + ")");
}

std::string read_panel_text(const std::filesystem::path& path) {
    // A nonempty text from unreadable, checked against most_panel_file_bytes, refuses the file
    // before it is opened and read whole.
    if (auto why = unreadable(path, panel_limits::most_panel_file_bytes); !why.empty())
        throw PanelFileError(path.generic_string() + ": cannot read the panel file: " + why);
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PanelFileError(path.generic_string() + ": cannot read the panel file");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

PanelFile read_panel_file(const std::filesystem::path& path) { return parse_panel_file(read_panel_text(path), path); }

bool is_module_file(const std::filesystem::path& path) {
    // The extension is compared case-insensitively, so .GAU and .Gau both count.
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".gau";
}

}  // namespace host
