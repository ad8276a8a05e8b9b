// A gauge's elements drawn onto a canvas, in tree order, as the host last
// plotted them.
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

namespace {

// Copies the bitmap's opaque runs that fall inside `clip`. Like every
// drawing routine here that writes pixels itself, it leaves GdiFlush to the
// routine that called it.
void draw_image(const ImageRecord& image, Canvas& canvas, int left, int top, const Rect& clip) {
    // The image's rectangle is cut by the clip and by the canvas, so that every write below stays
    // inside both.
    Rect area = Rect{left, top, image.width, image.height}.intersect(clip).intersect(canvas.bounds());
    if (area.empty()) return;
    // With no runs, each pixel is checked for opacity on its own.
    if (!image.has_runs()) {
        for (int y = area.y; y < area.bottom(); ++y)
            for (int x = area.x; x < area.right(); ++x)
                if (image.opaque(x - left, y - top)) canvas.set(x, y, image.at(x - left, y - top));
        return;
    }
    // Runs for source row r are indexed from row_runs[r] up to row_runs[r + 1], and each run is
    // clamped to the area's columns in image coordinates. For example, a run starting at 5 with
    // length 10, with the area starting at image column 8, copies columns 8 to 14.
    for (int y = area.y; y < area.bottom(); ++y) {
        int source_row = y - top;
        const std::uint32_t* source = image.pixels.data() + static_cast<std::size_t>(source_row) * image.width;
        // The row is offset by left so that image column indices address the canvas directly.
        std::uint32_t* target = canvas.row(y) + left;
        for (std::uint32_t i = image.row_runs[source_row]; i < image.row_runs[source_row + 1]; ++i) {
            int start = std::max(image.runs[i].start, area.x - left);
            int end = std::min(image.runs[i].start + image.runs[i].length, area.right() - left);
            if (end > start) std::memcpy(target + start, source + start, sizeof(std::uint32_t) * (end - start));
        }
    }
}

}  // namespace


GaugeSize gauge_size(const Gauge& gauge) {
    const auto& elements = gauge.elements();
    // A gauge with no elements, or whose first element has no picture, reports 0 x 0.
    if (elements.empty() || elements.front().pictures.empty()) return {};
    const ImageRecord& background = *elements.front().pictures.front();
    return {background.width, background.height};
}

// Draws what of the element lies inside any of the clips (which may overlap:
// drawing an element twice over a pixel leaves the same pixel).
void draw_element_in(const ElementState& state, Canvas& canvas, int left, int top, const Rect* clips, int count) {
    const ElementHeader& header = *state.record;
    switch (state.kind) {
        case element_static_image:
            if (!state.pictures.empty())
                for (int i = 0; i < count; ++i)
                    draw_image(*state.pictures.front(), canvas, left + header.position_x - header.origin_x,
                               top + header.position_y - header.origin_y, clips[i]);
            break;
        case element_needle:
            if (!state.pictures.empty()) {
                const ImageRecord& image = *state.pictures.front();
                const auto& needle = reinterpret_cast<const NeedleElement&>(header);
                // The turn is worked out once and shared by every clip.
                NeedleTurn turn = needle_turn(image, needle, state.needle_angle, left, top);
                for (int i = 0; i < count; ++i) draw_turned_needle(image, needle, turn, canvas, left, top, clips[i]);
            }
            break;
        case element_icon:
            // An index outside the element's pictures, including a negative one, draws nothing.
            if (state.picture >= 0 && static_cast<std::size_t>(state.picture) < state.pictures.size())
                for (int i = 0; i < count; ++i)
                    draw_image(*state.pictures[state.picture], canvas, left + header.position_x - header.origin_x,
                               top + header.position_y - header.origin_y, clips[i]);
            break;
        case element_string:
            for (int i = 0; i < count; ++i)
                draw_string(reinterpret_cast<const StringElement&>(header), state.text, canvas, left, top, clips[i]);
            break;
        // Any other kind of element draws nothing.
        default: break;
    }
}


void draw_element(const ElementState& state, Canvas& canvas, int left, int top, const Rect& clip) {
    GdiFlush();
    draw_element_in(state, canvas, left, top, &clip, 1);
}

void render_element(const Gauge&, const ElementState& state, Canvas& canvas, int left, int top) {
    draw_element(state, canvas, left, top, canvas.bounds());
}

void render_gauge(const Gauge& gauge, Canvas& canvas, int left, int top) {
    // A gauge that is not installed leaves the canvas untouched.
    if (!gauge.installed()) return;
    GdiFlush();
    Rect whole = canvas.bounds();
    for (const auto& state : gauge.elements())
        if (state.shown) draw_element_in(state, canvas, left, top, &whole, 1);
    // The second flush finishes any drawing that string elements did through GDI before the caller
    // reads the pixels.
    GdiFlush();
}

}  // namespace host
