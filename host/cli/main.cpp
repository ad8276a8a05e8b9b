// panelhost: the stand-in panel host as a tool a gauge maker runs instead of
// the simulator. Started with --gauge-process, it is the gauge process of
// another panelhost instead.
#include <iostream>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "gauge_requests.h"
#include "live_command.h"

int main(int argc, char** argv) {
    host::cli::Arguments arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--gauge-process") {
        host::cli::Arguments handles(arguments.begin() + 1, arguments.end());
        return host::serve_as_gauge_process(handles, [](const host::Message& request, HANDLE reply) {
            if (host::live::is_live_request(request)) return host::live::handle_live_request(request, reply);
            return host::cli::handle_gauge_request(request, reply);
        });
    }
    if (!arguments.empty() && arguments[0] == "live") {
        // The live panel serves from this process; each of its gauges runs
        // in a gauge process of its own.
        try {
            return host::live::live_command({arguments.begin() + 1, arguments.end()}, std::cout);
        } catch (const std::invalid_argument& error) {
            std::cerr << "panelhost live: " << error.what() << "\n(panelhost live --help tells how to use it)\n";
            return host::cli::exit_usage;
        } catch (const std::exception& error) {
            std::cerr << "panelhost live: " << error.what() << "\n";
            return host::cli::exit_faults;
        }
    }
    int status = host::cli::run_isolated(arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
