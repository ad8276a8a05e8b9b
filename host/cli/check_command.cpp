/*
 * Checks each operand in turn: a file that is not a module file goes to check_panel_file, and a
 * module file is read by report_module inside a PanelHost that is gone before anything is printed.
 * The exit status is the worst one seen over all operands.
 */
#include <algorithm>
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "module_report.h"
#include "panel_file.h"

namespace host::cli {

int check_command(const Options& options, std::ostream& out, std::ostream& err) {
    int status = exit_done;
    for (const auto& path : options.operands) {
        if (!is_module_file(std::filesystem::u8path(path))) {
            status = std::max(status, check_panel_file(path, options, out));
            if (options.operands.size() > 1 && !options.json) out << "\n";
            continue;
        }
        ModuleReport report;
        {
            PanelHost host;
            report = report_module(host, path);
        }
        // A report without a defects key counts as free of defects; only an unsound report or a
        // non-empty defects list marks the module faulty.
        bool faulty = !report.sound || (report.value.contains("defects") && !report.value["defects"].empty());
        if (faulty) status = exit_faults;
        if (options.json) {
            Json line = report.value;
            line["sound"] = !faulty;
            out << json_line(line) << "\n";
        } else {
            out << reading_text(report.value);
            out << (faulty ? "result: DEFECTIVE\n" : "result: no defect found\n");
            if (options.operands.size() > 1) out << "\n";
        }
        if (faulty && !options.json) err << path << ": defects found\n";
    }
    return status;
}

}  // namespace host::cli
