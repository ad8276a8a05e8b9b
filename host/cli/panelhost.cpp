/*
 * Runs one command in the current process: the line is parsed, the command is looked up by name in
 * a fixed table, and its function runs with the same streams. Each kind of exception becomes a
 * message and a status: usage and file errors give exit_usage, panel file errors, refused modules
 * and any other exception give exit_faults. A command name the table does not hold gives
 * exit_usage.
 */
#include "commands.h"

#include <exception>
#include <filesystem>

#include "command_line.h"
#include "panel_file.h"
#include "panel_host.h"

namespace host::cli {

namespace {

struct Command {
    const char* name;
    int (*run)(const Options&, std::ostream&, std::ostream&);
};

// The loop takes the first entry whose name equals the command; names not listed here, such as
// live, fall through to the message at the end.
constexpr Command commands[] = {
    {"check", check_command}, {"render", render_command}, {"trace", trace_command},
    {"sweep", sweep_command}, {"panel", panel_command},   {"bench", bench_command},
    {"soak", soak_command},
};

}  // namespace

int run_panelhost(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    ParsedLine line = parse_command_line(arguments, out, err);
    // When parsing fails or only asked for help, its status is returned and no command runs.
    if (!line.options) return line.status;
    const Options& options = *line.options;
    for (const auto& command : commands) {
        if (options.command != command.name) continue;
        try {
            return command.run(options, out, err);
        } catch (const UsageError& error) {
            print_usage_error(command.name, error.what(), err);
            return exit_usage;
        } catch (const FileError& error) {
            err << "panelhost " << command.name << ": " << error.what() << "\n";
            return exit_usage;
        } catch (const PanelFileError& error) {
            err << "panelhost " << command.name << ": " << error.what() << "\n";
            return exit_faults;
        } catch (const ModuleRejected& error) {
            err << "panelhost " << command.name << ": the host refuses the module:\n" << error.what();
            return exit_faults;
        } catch (const std::exception& error) {
            // Module code that ran wild in this process can leave the host's
            // own data broken: the error names the file being worked on.
            err << "panelhost " << command.name << ": ";
            // Only the first operand is named, since that is the file being worked on when a
            // command throws.
            if (!options.operands.empty())
                err << std::filesystem::path(options.operands.front()).filename().string() << ": ";
            err << error.what() << "\n";
            return exit_faults;
        }
    }
    // The live panel serves from panelhost itself, never from a gauge process.
    err << "panelhost " << options.command << ": runs only as a command of its own\n";
    return exit_usage;
}

}  // namespace host::cli
