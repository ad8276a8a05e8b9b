// What the live panel keeps at most of what requests ask for, so that no
// run of requests can make every frame slower for good.
#pragma once

#include <cstddef>

namespace host::live::live_limits {

// Variables in all: every token the gauges read, and tokens set or swept
// through the API that no gauge reads, up to this many.
inline constexpr std::size_t most_variables = 512;
// Tokens swept at once.
inline constexpr std::size_t most_sweeps = 16;

}  // namespace host::live::live_limits
