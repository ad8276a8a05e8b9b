// panelhost live, and the gauge process it starts for each gauge.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace host::live {

// Throws std::invalid_argument for a command line that cannot be run,
// PanelFileError or std::runtime_error for a panel that cannot be served.
int live_command(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

int live_gauge_process();

}  // namespace host::live
