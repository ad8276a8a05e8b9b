// Needle geometry: the direction of a needle for a value.
#include "panel_host.h"

#include <float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime_shared.h"

namespace host {

// ---------------------------------------------------------------------------
// Needle geometry.
// ---------------------------------------------------------------------------
double direction_from(double px, double py, double x, double y) {
    // Screen y grows downward, so atan2(dx, -dy) measures clockwise from straight up: a point
    // right of the pivot gives 90, one below it gives 180.
    double degrees = std::atan2(x - px, py - y) * 180.0 / 3.14159265358979323846;
    // Points left of the pivot give negative angles, so -90 becomes 270.
    return degrees < 0 ? degrees + 360.0 : degrees;
}

double needle_direction(const NeedleElement& needle, double value) {
    const NonlinearityPoint* scale = needle.scale;
    std::uint32_t count = needle.scale_count;
    double px = needle.header.position_x, py = needle.header.position_y;
    auto angle = [&](std::uint32_t i) { return direction_from(px, py, scale[i].point_x, scale[i].point_y); };
    // An empty scale points straight up.
    if (count == 0) return 0.0;
    // NaN and any value at or below the first mark hold the needle at the first point.
    if (std::isnan(value) || value <= scale[0].scale_value) return angle(0);
    for (std::uint32_t i = 1; i < count; ++i) {
        if (value > scale[i].scale_value) continue;
        double from = angle(i - 1), to = angle(i);
        // The shorter way round between neighbouring marks.
        double step = std::remainder(to - from, 360.0);
        // With marks 0 and 100 and value 25, share is 0.25; with directions 350 and 10, remainder
        // gives step 20, not -340.
        double share = (value - scale[i - 1].scale_value) / (scale[i].scale_value - scale[i - 1].scale_value);
        // The sum can leave 0 to 360: 350 plus 20 times 0.5 is 360, which fmod turns to 0.
        double result = std::fmod(from + step * share + 360.0, 360.0);
        return result;
    }
    // Values above the last mark hold at the last point.
    return angle(count - 1);
}

}  // namespace host
