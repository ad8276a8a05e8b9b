// The live panel's windows as pictures: what changed is marked, composed
// from the gauges' pictures again, and sent as PNG.
#include "live_panel.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <utility>
#include <boost/beast/core/detail/base64.hpp>

#include "background.h"
#include "png_writer.h"
#include "simulation.h"

#include "live_panel_shared.h"

namespace host::live {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Starts at pixel (x, y) and passes the whole picture's width as the row stride, so a
// sub-rectangle is encoded in place: x 10, y 2 in a 100-wide picture starts 2 * 100 + 10 = 210
// pixels in. The rectangle must lie inside the picture.
std::string encode_png(const Picture& picture, int x, int y, int width, int height) {
    return png_bytes(picture.pixels.data() + static_cast<std::size_t>(y) * picture.width + x, picture.width, width,
                     height, png_level_fast);
}

// ---------------------------------------------------------------------------
// Pictures.
// ---------------------------------------------------------------------------
void LivePanel::mark(Window& window, int left, int top, int right, int bottom) {
    // Clips to the window, with right and bottom inclusive; a box wholly outside leaves the dirty
    // area unchanged.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, window.width - 1);
    bottom = std::min(bottom, window.height - 1);
    if (left > right || top > bottom) return;
    // A negative dirty_right means nothing is marked yet. Otherwise the area grows to the bounding
    // box of both: (0,0)-(9,9) and (20,5)-(30,8) give (0,0)-(30,9).
    if (window.dirty_right < 0) {
        window.dirty_left = left;
        window.dirty_top = top;
        window.dirty_right = right;
        window.dirty_bottom = bottom;
        return;
    }
    window.dirty_left = std::min(window.dirty_left, left);
    window.dirty_top = std::min(window.dirty_top, top);
    window.dirty_right = std::max(window.dirty_right, right);
    window.dirty_bottom = std::max(window.dirty_bottom, bottom);
}

void LivePanel::mark_slot(Slot& slot, int x, int y, int w, int h) {
    if (slot.picture.width <= 0 || slot.drawn_width <= 0) return;
    // A negative width stands for the slot's whole picture. The shown rectangle is half-open,
    // hence the minus one when it is marked on each window with the slot's number that has pixels.
    if (w < 0) {
        w = slot.picture.width;
        h = slot.picture.height;
    }
    Rect shown = on_panel(slot.placement(), {x, y, w, h});
    if (shown.empty()) return;
    for (auto& window : windows_) {
        if (window.file.number != slot.window || window.picture.pixels.empty()) continue;
        mark(window, shown.x, shown.y, shown.right() - 1, shown.bottom() - 1);
    }
}

void LivePanel::compose(Window& window, int left, int top, int right, int bottom) {
    Picture& picture = window.picture;
    // Bounds are inclusive and must lie inside the picture. The background is the window's bitmap
    // where it reaches and the background colour beyond it.
    for (int y = top; y <= bottom; ++y) {
        std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
        for (int x = left; x <= right; ++x) {
            std::uint32_t colour = window.file.background_colour;
            if (window.bitmap && x < window.bitmap->width && y < window.bitmap->height) colour = window.bitmap->at(x, y);
            row[x] = colour;
        }
    }
    // Each gauge over it in the order placed; black pixels let the panel
    // show through. A gauge drawn at another width takes the nearest pixel.
    for (const auto& slot : slots_) {
        if (slot->window != window.file.number || slot->picture.pixels.empty() || slot->drawn_width <= 0) continue;
        Placement placement = slot->placement();
        // Clipped to the slot's drawn area as well as the dirty box; the placement maps each panel
        // coordinate to a pixel of the gauge's picture.
        int x0 = std::max(left, slot->x), x1 = std::min(right, slot->x + slot->drawn_width - 1);
        int y0 = std::max(top, slot->y), y1 = std::min(bottom, slot->y + slot->drawn_height - 1);
        for (int y = y0; y <= y1; ++y) {
            const std::uint32_t* source =
                slot->picture.pixels.data() + static_cast<std::size_t>(placement.source_y(y)) * slot->picture.width;
            std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
            for (int x = x0; x <= x1; ++x) {
                // Only the low 24 bits count, so a top byte never stops a pixel from showing or
                // hiding.
                std::uint32_t colour = source[placement.source_x(x)] & 0xFFFFFF;
                if (colour) row[x] = colour;
            }
        }
    }
}

// A gauge that is not running: a dark red box where it stands; the page
// shows its defects or fault report over it.
void LivePanel::draw_placeholder(Slot& slot) {
    if (slot.drawn_width <= 0) return;
    // A picture with no size yet takes the drawn size; one already sized keeps it, so it maps
    // through the placement as before.
    if (slot.picture.width <= 0) {
        slot.picture.width = slot.drawn_width;
        slot.picture.height = slot.drawn_height;
    }
    slot.picture.pixels.assign(static_cast<std::size_t>(slot.picture.width) * slot.picture.height, 0x401010);
    // A one-pixel border runs along all four edges over the fill; the whole picture is then marked
    // dirty on its windows.
    for (int x = 0; x < slot.picture.width; ++x) {
        slot.picture.pixels[x] = 0xE04040;
        slot.picture.pixels[static_cast<std::size_t>(slot.picture.height - 1) * slot.picture.width + x] = 0xE04040;
    }
    for (int y = 0; y < slot.picture.height; ++y) {
        slot.picture.pixels[static_cast<std::size_t>(y) * slot.picture.width] = 0xE04040;
        slot.picture.pixels[static_cast<std::size_t>(y) * slot.picture.width + slot.picture.width - 1] = 0xE04040;
    }
    mark_slot(slot);
}

}  // namespace host::live
