// panelhost live: the panel in a browser, running at the simulator's pace.
#include <utility>

#include "live_command.h"

#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "access.h"
#include "live_panel.h"
#include "server.h"
#include "session.h"

namespace host::live {

int live_command(const LiveCommand& command, std::ostream& out) {
    Reach reach;
    reach.allowed_hosts = command.allowed_hosts;
    const std::string& bind = command.bind;
    // The test machine's launcher binds every address inside the machine
    // and forwards the port from the address the user asked for.
    const char* forwarded = std::getenv("PANELHOST_BIND");
    std::string reached_at = forwarded && *forwarded ? forwarded : bind;
    bool elsewhere = reachable_from_elsewhere(reached_at);
    if (command.token) reach.token = *command.token;
    else if (elsewhere && !command.no_token) reach.token = random_token();
    if (bind == "0.0.0.0" || bind == "::") reach.names = this_machine_addresses();

    LivePanel panel(command.panel);
    // The port is taken before the cycles start, so that a second server
    // finds it busy.
    const char* url_host = std::getenv("PANELHOST_URL_HOST");
    if (url_host && *url_host) reach.names.push_back(url_host);
    LiveServer server(panel, bind, command.port, !command.port_given, reach);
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
    // The cycles end before the server goes: they post its events.
    try {
        server.run();
    } catch (...) {
        panel.stop();
        throw;
    }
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
