// panelhost: the stand-in panel host as a tool a gauge maker runs instead of
// the simulator. Started with --gauge-process, it is the gauge process of
// another panelhost instead.
#include <iostream>
#include <stdexcept>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "gauge_requests.h"
#include "live_command.h"
#include "panel_file.h"

namespace {

// The live panel serves from this process; each of its gauges runs in a
// gauge process of its own.
int run_live(const host::cli::Options& options) {
    host::live::LiveCommand live;
    live.panel.sources = options.operands;
    if (options.gauges) live.panel.gauges = std::filesystem::u8path(*options.gauges);
    live.panel.rate = options.rate;
    live.panel.sound_device = options.sound_device;
    if (options.record) live.panel.record = std::filesystem::u8path(*options.record);
    live.bind = options.bind;
    live.port = static_cast<unsigned short>(options.port.value_or(8098));
    live.port_given = options.port.has_value();
    live.allowed_hosts = options.allowed_hosts;
    live.token = options.token;
    live.no_token = options.no_token;
    try {
        return host::live::live_command(live, std::cout);
    } catch (const host::cli::UsageError& error) {
        host::cli::print_usage_error("live", error.what(), std::cerr);
        return host::cli::exit_usage;
    } catch (const std::invalid_argument& error) {
        // What the line asked for cannot be had: an address or a port.
        std::cerr << "panelhost live: " << error.what() << "\n";
        return host::cli::exit_usage;
    } catch (const std::exception& error) {
        std::cerr << "panelhost live: " << error.what() << "\n";
        return host::cli::exit_faults;
    }
}

}  // namespace

int main(int argc, char** argv) {
    host::cli::Arguments arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--gauge-process") {
        host::cli::Arguments handles(arguments.begin() + 1, arguments.end());
        return host::serve_as_gauge_process(handles, [](const host::Message& request, HANDLE reply) {
            if (host::live::is_live_request(request)) return host::live::handle_live_request(request, reply);
            return host::cli::handle_gauge_request(request, reply);
        });
    }
    host::cli::ParsedLine line = host::cli::parse_command_line(arguments, std::cout, std::cerr);
    if (!line.options) return line.status;
    if (line.options->command == "live") return run_live(*line.options);
    if (line.options->command == "test") return host::cli::test_command(*line.options, std::cout, std::cerr);
    int status = host::cli::run_isolated(*line.options, arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
