// Where a gauge stands on a panel and how big it is drawn there: the one
// geometry of the batch commands' panel and of the live server. A gauge's
// own picture is drawn scaled to its drawn size, each panel pixel taking
// the nearest pixel of the picture; clicks go back the same way.
#pragma once

#include <optional>

#include "canvas.h"

namespace host {

struct Placement {
    int x = 0, y = 0;                          // top left, in panel pixels
    int width = 0, height = 0;                 // as drawn on the panel
    int source_width = 0, source_height = 0;   // the gauge's own picture

    Rect drawn() const { return {x, y, width, height}; }
    bool holds(int px, int py) const { return drawn().contains(px, py); }
    // The column and row of the gauge's own picture that a panel pixel shows.
    int source_x(int px) const;
    int source_y(int py) const;
};

struct DrawnSize {
    int width = 0;
    int height = 0;
};

// A gauge whose own picture is `width` by `height`: drawn as it is, or
// `asked_width` wide with its height in proportion (at least one pixel).
DrawnSize drawn_size(int width, int height, std::optional<int> asked_width);

// The panel pixels that show a rectangle of the gauge's own picture: those
// whose source pixel lies in it, and no more.
Rect on_panel(const Placement& placement, const Rect& area);

}  // namespace host
