// A panel file in the simulator's panel.cfg style:
//
//   [Window00]
//   file=panel_background.bmp      ; or background_color=r,g,b
//   size_mm=640,480                ; the window's size, read as pixels
//   position=7                     ; where on the screen: 0 top left ... 8 bottom right
//   gauge00=Tovik.Barrik.airspeed, 20, 40[, width]
//
// Every [WindowNN] section is a window of the panel; other sections are
// passed over, and a key in a window that the host does not know is a
// warning at its line (kept as it is when the file is written back).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

struct PanelGaugeLine {
    std::string key;     // "gauge00"
    std::string module;  // module name, without ".gau"
    int x = 0;
    int y = 0;
    std::optional<int> width;  // drawn at this width, height in proportion
    int line = 0;
};

// Something a panel file says that the host can use but the gauge maker
// should hear of (a warning), or cannot use (an error), at its line.
struct PanelNote {
    enum class Severity { warning, error };
    Severity severity = Severity::warning;
    int line = 0;        // 0: the file as a whole
    int window = -1;     // the window's number, when the note is about one
    std::string gauge;   // "gauge00", when the note is about one gauge line
    std::string text;

    // "panels/t/panel.cfg:7: warning: ...", paths with forward slashes.
    std::string describe(const std::filesystem::path& file) const;
};

struct PanelWindow {
    std::string name;                             // "Window00"
    int number = 0;                               // 0 for Window00
    std::string ident;                            // ident=, as written
    std::optional<std::filesystem::path> bitmap;  // file=, next to the panel file
    std::string bitmap_name;                      // file=, as written
    int bitmap_line = 0;
    std::uint32_t background_colour = 0;          // 0x00RRGGBB
    std::optional<int> width;                     // size_mm=
    std::optional<int> height;
    std::optional<int> position;  // position=: 0 to 8, screen thirds, top left first
    bool visible = true;          // visible=
    std::vector<PanelGaugeLine> gauges;  // in file order
    int line = 0;                        // of its [WindowNN]
    std::map<std::string, int> key_lines;  // every key in it, lower case, and its line
};

struct PanelFile {
    std::filesystem::path path;
    std::vector<PanelWindow> windows;  // in file order
    std::vector<PanelNote> notes;      // warnings, in line order

    // The window named WindowNN with this number; throws PanelFileError.
    const PanelWindow& window(int number) const;
};

// A panel file the host cannot use; the message names the file and line.
class PanelFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // "file:line: text", the line and text kept apart as well.
    PanelFileError(const std::filesystem::path& file, int line, const std::string& text);

    int line = 0;      // 0 where the error is not at a line
    std::string text;  // without the file and line

    // The error as a note about a window (-1: none) or one of its gauges.
    PanelNote note(int window, std::string gauge = {}) const;
};

PanelFile parse_panel_file(const std::string& text, const std::filesystem::path& path);
// The whole file's text, read within the panel file's bound.
std::string read_panel_text(const std::filesystem::path& path);
PanelFile read_panel_file(const std::filesystem::path& path);

// Whether a file named where a panel file or module files may stand is a
// module: by its extension, in any case, as Windows reads file names.
bool is_module_file(const std::filesystem::path& path);

}  // namespace host
