// panelhost live, and its requests in the gauge process.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "live_panel.h"
#include "message_pipe.h"

namespace host::live {

// What panelhost's command line asks of the live panel.
struct LiveCommand {
    LiveOptions panel;
    std::string bind = "127.0.0.1";
    unsigned short port = 8098;
    bool port_given = false;  // else the next free port from `port` on
    std::vector<std::string> allowed_hosts;  // --allow-host
    std::optional<std::string> token;        // --token
    bool no_token = false;                   // --no-token
};

// Throws std::invalid_argument for an address or port that cannot be had,
// PanelFileError or std::runtime_error for a panel that cannot be served.
int live_command(const LiveCommand& command, std::ostream& out);

// In the gauge process: the live panel's requests ("live.*"), answered by
// the process's one gauge session.
bool is_live_request(const Message& request);
bool handle_live_request(const Message& request, HANDLE reply);

}  // namespace host::live
