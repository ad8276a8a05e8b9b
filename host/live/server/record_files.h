// POST /api/record: what the page records, written where live --record
// names. The page keeps the steps; the server writes the files, with the
// host's own pictures and the [load] section that only it knows.
//
//   {"snapshot": "NAME.png", "window": N}    the window's picture now, into
//       DIR/pictures/NAME.png; answers {"picture": "pictures/NAME.png", "frame": F}
//   {"scenario": "NAME.toml", "steps": "..."}   the [load] section and the
//       steps (TOML), into DIR/NAME.toml; answers {"scenario": PATH}
#pragma once

#include <nlohmann/json.hpp>

#include "live_panel.h"

namespace host::live {

// Throws std::invalid_argument for a request that cannot be used.
Answer record_files(const LivePanel& panel, const nlohmann::json& body);

}  // namespace host::live
