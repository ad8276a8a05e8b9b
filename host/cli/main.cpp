// panelhost: the stand-in panel host as a tool a gauge maker runs instead of
// the simulator. Started with --gauge-process, it is the gauge process of
// another panelhost instead.
#include <iostream>
#include <string>

#include "commands.h"
#include "gauge_requests.h"

int main(int argc, char** argv) {
    host::cli::Arguments arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--gauge-process") {
        host::cli::Arguments handles(arguments.begin() + 1, arguments.end());
        return host::serve_as_gauge_process(handles, host::cli::handle_gauge_request);
    }
    int status = host::cli::run_isolated(arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
