// render, panel and trace: run a scene, then show its picture or its trace.
#include "command_line.h"
#include "commands.h"
#include "png_writer.h"
#include "scene.h"

namespace host::cli {

namespace {

// Each host error is printed on err, and any error makes the status exit_faults.
int report_errors(PanelHost& host, std::ostream& err) {
    for (const auto& error : host.errors()) err << "host: " << error << "\n";
    return host.errors().empty() ? exit_done : exit_faults;
}

// Trace errors recorded for a click mean it hit no mouse area; their first two arguments are the
// click's x and y.
void note_missed_clicks(PanelHost& host, std::ostream& err) {
    for (const auto& entry : host.trace())
        if (entry.kind == TraceKind::error && entry.call == "click")
            err << "note: the click at " << static_cast<int>(entry.args[0]) << "," << static_cast<int>(entry.args[1])
                << " hit no mouse area\n";
}

// Checks operands in order: exactly one file, an output picture, and for panel a panel file rather
// than a module file. The scene runs, its notes go to err, the picture is written, then missed
// clicks and host errors are reported. The picture is written even when host errors then make the
// status exit_faults.
int draw_scene(const Options& options, std::ostream& out, std::ostream& err, bool panel_only) {
    if (options.operands.size() != 1) throw UsageError("name one module file or panel file");
    if (!options.output) throw UsageError("name the picture to write with -o OUT.png");
    if (panel_only && is_module_file(options.operands[0]))
        throw UsageError("panel takes a panel file; render takes a module file");
    Scene scene(options.operands[0], options);
    scene.run(options);
    for (const auto& note : scene.notes()) err << note.describe(options.operands[0]) << "\n";
    auto picture = scene.picture(options.areas);
    std::string error;
    // A failed PNG write throws FileError, which the dispatcher reports with exit_usage.
    if (!write_png(*picture, *options.output, error)) throw FileError(error);
    note_missed_clicks(scene.host(), err);
    out << *options.output << ": " << picture->width() << " x " << picture->height() << "\n";
    return report_errors(scene.host(), err);
}

}  // namespace

int render_command(const Options& options, std::ostream& out, std::ostream& err) {
    return draw_scene(options, out, err, false);
}

int panel_command(const Options& options, std::ostream& out, std::ostream& err) {
    return draw_scene(options, out, err, true);
}

int trace_command(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.operands.size() != 1) throw UsageError("name one module file or panel file");
    int status = exit_done;
    {
        Scene scene(options.operands[0], options);
        // Each entry is written as it is recorded: if module code takes the
        // process down, the trace up to that point is out.
        for (const auto& entry : scene.host().trace()) out << to_json(entry) << "\n";
        scene.host().set_trace_listener([&out](const TraceEntry& entry) { out << to_json(entry) << "\n"; });
        scene.run(options);
        // The panel is stopped while the listener is still set, so entries from stopping are also
        // written.
        scene.panel().stop();
        scene.host().set_trace_listener(nullptr);
        // The block ends the scene before returning, after the listener that writes to out has
        // been removed.
        status = report_errors(scene.host(), err);
    }
    return status;
}

}  // namespace host::cli
