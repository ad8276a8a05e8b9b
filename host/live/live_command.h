// panelhost live, and its requests in the gauge process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "message_pipe.h"

namespace host::live {

// Throws std::invalid_argument for a command line that cannot be run,
// PanelFileError or std::runtime_error for a panel that cannot be served.
int live_command(const std::vector<std::string>& arguments, std::ostream& out);

// In the gauge process: the live panel's requests ("live.*"), answered by
// the process's one gauge session.
bool is_live_request(const Message& request);
bool handle_live_request(const Message& request, HANDLE reply);

}  // namespace host::live
