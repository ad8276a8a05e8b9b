// What `panelhost live --build` tells the panel of its builds: the launcher
// watches the modules' sources and runs the build on the side where the
// compilers are, and reports each module's build through POST /api/build.
//
//   {"module": "Tovik.Barrik.airspeed.gau", "state": "building"}
//   {"module": ..., "state": "failed", "seconds": 1.4, "output": "...",
//    "errors": [{"file": "gauges/dials/airspeed.cpp", "line": 15, "column": 9,
//                "message": "expected ';' before 'if'"}]}
//   {"module": ..., "state": "built", "seconds": 1.2}
//
// The panel keeps each module's latest report in its state and sends it as
// a "build" event (a build under way after a failed one carries the failed
// one's report as "failure"); a module that was built is loaded again at once, where
// its file changed. A failed build leaves the last good module running.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace host::live {

namespace build_limits {
// A report's compiler output, in bytes, and the errors picked out of it.
inline constexpr std::size_t most_output = 32 * 1024;
inline constexpr std::size_t most_errors = 50;
// The modules whose latest report is kept.
inline constexpr std::size_t most_modules = 64;
}  // namespace build_limits

// The report in a request's body, checked and with only the members above;
// throws std::invalid_argument saying what is wrong.
nlohmann::json build_report(const nlohmann::json& body);

}  // namespace host::live
