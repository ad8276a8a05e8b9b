// panelhost: the stand-in panel host as a tool a gauge maker runs instead of
// the simulator.
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "live_command.h"
#include "panel_file.h"

int main(int argc, char** argv) {
    host::cli::Arguments arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--live-gauge") return host::live::live_gauge_process();
    if (!arguments.empty() && arguments[0] == "live") {
        // The live panel serves from here; its gauges run in processes of
        // their own.
        try {
            return host::live::live_command({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
        } catch (const std::invalid_argument& error) {
            std::cerr << "panelhost live: " << error.what() << "\n(panelhost live --help tells how to use it)\n";
            return host::cli::exit_usage;
        } catch (const std::exception& error) {
            std::cerr << "panelhost live: " << error.what() << "\n";
            return host::cli::exit_faults;
        }
    }
    int status = host::cli::run_panelhost(arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
