// The editor's requests as the API takes them, checked before the panel
// sees them:
//
//   POST /api/edit  {"op": "gauge", "window": 0, "gauge": "gauge00", "x": 20, "y": 40, "width": 200 or null}
//                   {"op": "add", "window": 0, "module": "Vantle2", "x": 0, "y": 0[, "width": 40][, "gauge": "gauge05"]}
//                   {"op": "remove", "window": 0, "gauge": "gauge03"}
//                   {"op": "window", "window": 0, "width": .., "height": .., "position": 0..8 or null,
//                    "background": "#RRGGBB", "bitmap": "panel.bmp" or "", "visible": true, "ident": ".."}
//   POST /api/save  {}
#pragma once

#include <nlohmann/json.hpp>

namespace host::live {

// The arguments of an "edit" request; throws std::invalid_argument.
nlohmann::json checked_edit(const nlohmann::json& body);

}  // namespace host::live
