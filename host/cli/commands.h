// The panelhost subcommands. Each takes its command line's options, writes
// its results to `out` and its complaints to `err`, and returns the exit
// status: 0 done, 1 the module or panel has faults, 2 the command line
// cannot be run.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"

namespace host::cli {

// Runs a command here, in this process.
int run_panelhost(const Arguments& arguments, std::ostream& out, std::ostream& err);
// Runs a command read by parse_command_line as panelhost does: its module
// code in gauge processes, each given the same command line.
int run_isolated(const Options& options, const Arguments& arguments, std::ostream& out, std::ostream& err);

int check_command(const Options& options, std::ostream& out, std::ostream& err);
// check of one panel file; the exit status.
int check_panel_file(const std::string& path, const Options& options, std::ostream& out);
int render_command(const Options& options, std::ostream& out, std::ostream& err);
int trace_command(const Options& options, std::ostream& out, std::ostream& err);
int panel_command(const Options& options, std::ostream& out, std::ostream& err);
int sweep_command(const Options& options, std::ostream& out, std::ostream& err);
int bench_command(const Options& options, std::ostream& out, std::ostream& err);
int soak_command(const Options& options, std::ostream& out, std::ostream& err);
// Runs in panelhost's own process, as live does: it runs no module code
// itself, each gauge of a scenario runs in a gauge process of its own.
int test_command(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace host::cli
