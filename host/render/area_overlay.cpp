// The mouse areas drawn over a gauge's picture, with their legend.
#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "render_shared.h"

namespace host {

// Draws each mouse-area record as a coloured outline with its number and returns one legend note
// per area, numbered consecutively from first_number. Records of other kinds are skipped and use
// no number. Returns empty when the gauge has no mouse list.
std::vector<AreaNote> render_mouse_areas(const Gauge& gauge, Canvas& canvas, int left, int top, double scale,
                                         int first_number) {
    std::vector<AreaNote> notes;
    if (!gauge.mouse_list()) return notes;
    int number = first_number;
    for (std::size_t i = 0; i < gauge.mouse_records(); ++i) {
        const MouseRect& rect = gauge.mouse_list()[i];
        if (rect.rect_kind != mouse_area) continue;
        // Green: a handler; orange: a key event only; yellow: both; grey: inert.
        std::uint32_t colour =
            rect.handler ? (rect.event_id ? 0xFFFF00 : 0x00FF40) : (rect.event_id ? 0xFF9000 : 0x909090);
        // Area coordinates are scaled, rounded, then offset; area_x 10 at scale 1.5 with left 100
        // gives x 115.
        int x = left + static_cast<int>(std::lround(rect.area_x * scale));
        int y = top + static_cast<int>(std::lround(rect.area_y * scale));
        int w = static_cast<int>(std::lround(rect.area_width * scale));
        int h = static_cast<int>(std::lround(rect.area_height * scale));
        canvas.frame_rect(x, y, w, h, colour);
        char line[160];
        // The buffer first holds just the number for the corner label, then is reused for the
        // legend text.
        std::snprintf(line, sizeof line, "%d", number);
        canvas.label(x + 2, y + 1, line, colour);
        char action[48];
        // The longest action, "handler + key event 0x" with sixteen hex digits, is 38 characters,
        // within the 48.
        if (rect.handler && rect.event_id)
            std::snprintf(action, sizeof action, "handler + key event 0x%lX", static_cast<unsigned long>(rect.event_id));
        else if (rect.event_id)
            std::snprintf(action, sizeof action, "key event 0x%lX", static_cast<unsigned long>(rect.event_id));
        else
            std::snprintf(action, sizeof action, "%s", rect.handler ? "handler" : "nothing");
        // Number padded to two columns, gauge name, area position and size, cursor, help id in
        // hex, then the action; snprintf cuts the line at 159 characters.
        std::snprintf(line, sizeof line, "%2d %s (%d,%d %dx%d) cursor %d help 0x%lX: %s", number, gauge.name().c_str(),
                      static_cast<int>(rect.area_x), static_cast<int>(rect.area_y), static_cast<int>(rect.area_width),
                      static_cast<int>(rect.area_height), static_cast<int>(rect.cursor),
                      static_cast<unsigned long>(rect.help_id), action);
        notes.push_back({line, colour});
        ++number;
    }
    return notes;
}

}  // namespace host
