// panelhost live: the panel in a browser, running at the simulator's pace.
#include <utility>

#include "live_command.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "live_panel.h"
#include "server.h"
#include "session.h"

namespace host::live {

namespace {

const char* const usage =
    "usage: panelhost live PANEL.cfg|MODULE.gau... [--port N] [--rate HZ] [--bind ADDRESS]\n"
    "                      [--gauges DIR] [--sound device]\n"
    "Serves the panel, live, to a browser: every window of the panel file (or each\n"
    "module in a window of its own), its gauges cycled at the rate, clicks, variables,\n"
    "key events, sounds, and a reload whenever a module file changes. Each gauge runs\n"
    "in a gauge process of its own. Prints the address and serves until Ctrl-C or\n"
    "POST /api/quit.\n"
    "  --port N         the port (default 8098, or the next free one)\n"
    "  --rate HZ        gauge cycles a second (default 18, the simulator's)\n"
    "  --bind ADDRESS   the address to listen on (default 127.0.0.1)\n"
    "  --gauges DIR     where a panel file's modules are\n"
    "  --sound device   also play the gauges' sounds through this machine's device\n";

bool read_number(const std::string& text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int live_command(const std::vector<std::string>& arguments, std::ostream& out) {
    LiveOptions options;
    std::string bind = "127.0.0.1";
    unsigned short port = 8098;
    bool port_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size()) throw std::invalid_argument(argument + " needs a value");
            return arguments[++i];
        };
        double number = 0;
        if (argument == "--help" || argument == "-h") {
            out << usage;
            return 0;
        } else if (argument == "--port") {
            if (!read_number(value(), 1, 65535, number) || number != static_cast<int>(number))
                throw std::invalid_argument("--port must be a whole number from 1 to 65535");
            port = static_cast<unsigned short>(number);
            port_given = true;
        } else if (argument == "--rate") {
            if (!read_number(value(), 0.5, 200, number)) throw std::invalid_argument("--rate must be from 0.5 to 200");
            options.rate = number;
        } else if (argument == "--bind") {
            bind = value();
        } else if (argument == "--gauges") {
            options.gauges = std::filesystem::u8path(value());
        } else if (argument == "--sound") {
            std::string sound = value();
            if (sound != "device" && sound != "page")
                throw std::invalid_argument("--sound takes \"device\" (the page always plays the sounds)");
            options.sound_device = sound == "device";
        } else if (argument.size() > 1 && argument[0] == '-') {
            throw std::invalid_argument("unknown option " + argument);
        } else {
            options.sources.push_back(argument);
        }
    }
    if (options.sources.empty()) throw std::invalid_argument("name a panel file or one or more module files");

    LivePanel panel(options);
    // The port is taken before the cycles start, so that a second server
    // finds it busy.
    LiveServer server(panel, bind, port, !port_given);
    const char* url_host = std::getenv("PANELHOST_URL_HOST");
    std::string shown = url_host && *url_host ? url_host : bind;
    out << "Live panel: http://" << shown << ":" << server.port() << "/" << std::endl;
    panel.start();
    server.run();
    panel.stop();
    return 0;
}

bool is_live_request(const Message& request) {
    return request.body.is_object() && GaugeSession::handles(request.body.value("op", std::string()));
}

bool handle_live_request(const Message& request, HANDLE reply) {
    static GaugeSession session;
    Outgoing answer = session.handle(nlohmann::json(request.body), request.bytes);
    return write_message(reply, Json(answer.body), answer.bytes);
}

}  // namespace host::live
