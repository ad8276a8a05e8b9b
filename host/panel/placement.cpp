/*
 * Maps between panel pixels and a gauge's own picture by integer scaling. source_x and source_y go
 * from panel to picture, truncating; on_panel goes from a picture rectangle to panel pixels,
 * rounding up, so both directions agree.
 */
#include "placement.h"

#include <algorithm>
#include <cmath>

namespace host {

int Placement::source_x(int px) const {
    // x 10, width 50, source_width 100: px 13 gives 3 × 100 / 50 = 6. The product is taken in long
    // long so large sizes cannot overflow int.
    return static_cast<int>(static_cast<long long>(px - x) * source_width / width);
}

int Placement::source_y(int py) const {
    return static_cast<int>(static_cast<long long>(py - y) * source_height / height);
}

DrawnSize drawn_size(int width, int height, std::optional<int> asked_width) {
    if (!asked_width) return {width, height};
    // A 100 × 40 picture asked 50 wide gives 40 × 50 / 100 = 20 high; the floor of 1 keeps very
    // flat gauges visible.
    return {*asked_width,
            std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * *asked_width / width)))};
}

Rect on_panel(const Placement& placement, const Rect& area) {
    // The first drawn pixel whose source pixel is `source` or later.
    auto first_showing = [](long long source, long long drawn, long long size) {
        // Ceiling division: source 3, drawn 50, size 100 gives (150 + 99) / 100 = 2, and drawn
        // pixel 2 maps back to 4, while pixel 1 maps to 2, before the area.
        return static_cast<int>((source * drawn + size - 1) / size);
    };
    int x0 = first_showing(area.x, placement.width, placement.source_width);
    int x1 = first_showing(area.right(), placement.width, placement.source_width);
    int y0 = first_showing(area.y, placement.height, placement.source_height);
    int y1 = first_showing(area.bottom(), placement.height, placement.source_height);
    // Clipping to the drawn box keeps the result within the gauge's own place on the panel.
    return Rect{placement.x + x0, placement.y + y0, x1 - x0, y1 - y0}.intersect(placement.drawn());
}

}  // namespace host
