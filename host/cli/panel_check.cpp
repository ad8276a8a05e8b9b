// check of a panel file: each window loaded as `panel` loads it, and every
// warning and error the file gives, at its line.
#include <algorithm>

#include "commands.h"
#include "module_report.h"
#include "scene.h"

namespace host::cli {

// Each window the file lists is built into a Scene on its own, with the window number set in a
// copy of the options, so an error in one window is noted and the rest are still checked. An error
// reading the file itself is noted with window -1. Notes are put into line order, and any error
// note makes the result defective and the status exit_faults; warnings alone still return
// exit_done.
int check_panel_file(const std::string& path, const Options& options, std::ostream& out) {
    std::vector<PanelNote> notes;
    try {
        PanelFile file = read_panel_file(path);
        notes = file.notes;
        for (const auto& window : file.windows) {
            Options one = options;
            one.window = window.number;
            try {
                Scene scene(path, one);
                for (auto& note : scene.placement()) notes.push_back(std::move(note));
            } catch (const PanelFileError& error) {
                // Panel file errors in one window become notes tagged with that window's number.
                notes.push_back(error.note(window.number));
            } catch (const ModuleRejected& error) {
                notes.push_back({.severity = PanelNote::Severity::error,
                                 .window = window.number,
                                 .text = std::string("the host refuses a module: ") + error.what()});
            }
        }
    } catch (const PanelFileError& error) {
        notes.push_back(error.note(-1));
    }
    // Notes from reading and from each window are interleaved here, so the output follows the
    // file.
    notes = in_line_order(std::move(notes));
    bool faulty = std::any_of(notes.begin(), notes.end(),
                              [](const PanelNote& note) { return note.severity == PanelNote::Severity::error; });
    if (options.json) {
        Json line = {{"file", std::filesystem::path(path).generic_string()}, {"notes", Json::array()}, {"sound", !faulty}};
        for (const auto& note : notes) line["notes"].push_back(note_json<Json>(note, path));
        out << json_line(line) << "\n";
    } else {
        out << std::filesystem::path(path).generic_string() << ": panel file\n";
        for (const auto& note : notes) {
            // An error without a line names the file itself already.
            bool named = note.line == 0 && note.text.rfind(std::filesystem::path(path).generic_string(), 0) == 0;
            out << (named ? "error: " + note.text : note.describe(path)) << "\n";
        }
        // Three outcomes: any error is defective, no notes at all is clean, and only warnings gets
        // its own line.
        out << (faulty ? "result: DEFECTIVE\n" : notes.empty() ? "result: no defect found\n" : "result: no error, warnings only\n");
    }
    return faulty ? exit_faults : exit_done;
}

}  // namespace host::cli
