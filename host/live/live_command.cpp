// panelhost live: the panel in a browser, running at the simulator's pace.
#include <utility>

#include "live_command.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "live_panel.h"
#include "server.h"
#include "session.h"

namespace host::live {

int live_command(const LiveCommand& command, std::ostream& out) {
    LivePanel panel(command.panel);
    // The port is taken before the cycles start, so that a second server
    // finds it busy.
    LiveServer server(panel, command.bind, command.port, !command.port_given);
    const char* url_host = std::getenv("PANELHOST_URL_HOST");
    std::string shown = url_host && *url_host ? url_host : command.bind;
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
