// panelhost live: the panel in a browser, running at the simulator's pace.
#include <utility>

#include "live_command.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <string>

#include "access.h"
#include "live_panel.h"
#include "server.h"
#include "session.h"

namespace host::live {

namespace {

const char* const usage =
    "usage: panelhost live PANEL.cfg|MODULE.gau... [--port N] [--rate HZ] [--bind ADDRESS]\n"
    "                      [--gauges DIR] [--sound device] [--allow-host NAME]... [--token VALUE | --no-token]\n"
    "Serves the panel, live, to a browser: every window of the panel file (or each\n"
    "module in a window of its own), its gauges cycled at the rate, clicks, variables,\n"
    "key events, sounds, and a reload whenever a module file changes. Each gauge runs\n"
    "in a gauge process of its own. Prints the address and serves until Ctrl-C or\n"
    "POST /api/quit.\n"
    "  --port N         the port (default 8098, or the next free one)\n"
    "  --rate HZ        gauge cycles a second (default 18, the simulator's)\n"
    "  --bind ADDRESS   the address to listen on (default 127.0.0.1)\n"
    "  --gauges DIR     where a panel file's modules are\n"
    "  --sound device   also play the gauges' sounds through this machine's device\n"
    "  --allow-host NAME  also answer requests that name the server NAME (its Host), as\n"
    "                   through a proxy or a name of this machine; repeatable\n"
    "  --token VALUE    the token a request needs (default off loopback: a random one,\n"
    "                   printed in the address)\n"
    "  --no-token       off loopback, serve anyone who can reach the port, with no token\n";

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
    Reach reach;
    std::optional<std::string> token;
    bool no_token = false;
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
        } else if (argument == "--allow-host") {
            std::string name = value();
            if (name.empty() || name.find_first_of("/?#@ \t") != std::string::npos)
                throw std::invalid_argument("--allow-host takes a host name or address, not \"" + name + "\"");
            reach.allowed_hosts.push_back(name);
        } else if (argument == "--token") {
            token = value();
            // It travels in a cookie, a header and an address's query.
            if (token->empty() || token->find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.~") !=
                                      std::string::npos)
                throw std::invalid_argument("--token takes letters, digits and -_.~ only");
        } else if (argument == "--no-token") {
            no_token = true;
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
    if (token && no_token) throw std::invalid_argument("--token and --no-token exclude each other");
    // The test machine's launcher binds every address inside the machine
    // and forwards the port from the address the user asked for.
    const char* forwarded = std::getenv("PANELHOST_BIND");
    std::string reached_at = forwarded && *forwarded ? forwarded : bind;
    bool elsewhere = reachable_from_elsewhere(reached_at);
    if (token) reach.token = *token;
    else if (elsewhere && !no_token) reach.token = random_token();
    if (bind == "0.0.0.0" || bind == "::") reach.names = this_machine_addresses();

    LivePanel panel(options);
    // The port is taken before the cycles start, so that a second server
    // finds it busy.
    const char* url_host = std::getenv("PANELHOST_URL_HOST");
    if (url_host && *url_host) reach.names.push_back(url_host);
    LiveServer server(panel, bind, port, !port_given, reach);
    // Every address is none to open: the first of this machine's own.
    std::string shown = url_host && *url_host                                ? url_host
                        : (bind == "0.0.0.0" || bind == "::") && !reach.names.empty() ? reach.names.front()
                        : bind.find(':') != std::string::npos                         ? "[" + bind + "]"
                                                                                      : bind;
    out << "Live panel: http://" << shown << ":" << server.port() << "/"
        << (reach.token.empty() ? "" : "?token=" + reach.token) << std::endl;
    if (elsewhere && reach.token.empty())
        std::cerr << "panelhost live: warning: --no-token: anyone who can reach " << reached_at << ":" << server.port()
                  << " can drive this panel and stop it" << std::endl;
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
