// What the gauge process does on each request from panelhost.
#pragma once

#include "gauge_process.h"

namespace host::cli {

// {"op": "command", "args": [...]}: runs one panelhost command here, its
// output and error output sent back line by line as {"type": "out"|"err",
// "text"}, then {"type": "exit", "status": N}.
// {"op": "quit"}: ends the process.
bool handle_gauge_request(const Message& request, HANDLE reply);

}  // namespace host::cli
