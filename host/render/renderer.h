// Draws what a pilot would see of an installed gauge, as the host last
// plotted it: elements in tree order, black bitmap pixels transparent,
// needles turned about their pivot, icons showing their chosen picture,
// string elements through GDI, hidden elements left out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"
#include "panel_host.h"

namespace host {

// The gauge's size in pixels: its background bitmap's (0 x 0 before install).
struct GaugeSize {
    int width = 0;
    int height = 0;
};
GaugeSize gauge_size(const Gauge& gauge);

// Draws the gauge with its background's top left at (x, y) of the canvas.
void render_gauge(const Gauge& gauge, Canvas& canvas, int x = 0, int y = 0);

// Draws one element alone, as render_gauge would (for measuring it).
void render_element(const Gauge& gauge, const ElementState& element, Canvas& canvas, int x = 0, int y = 0);
// Draws what of the element lies inside `clip`.
void draw_element(const ElementState& element, Canvas& canvas, int x, int y, const Rect& clip);

// A gauge's own picture kept between frames. Each draw compares every element
// with what was drawn of it the last time (shown or hidden, its picture,
// needle angle or text, its place, box, colours and font), and redraws only
// the rectangles of those that changed, where they were and where they are:
// the rectangles are cleared and every element over them drawn again inside
// them, in tree order, so the picture is the same as one drawn whole.
class GaugePicture {
public:
    // Brings `canvas`, the gauge's picture at the gauge's size, up to date.
    // The first draw, a draw after reset() and a draw onto another canvas
    // draw it whole. Nothing else may draw into the canvas in between.
    void draw(const Gauge& gauge, Canvas& canvas);
    // The rectangles of the picture that the last draw changed (the whole
    // picture when it was drawn whole), in the gauge's pixels; none when
    // nothing changed. They may overlap.
    const std::vector<Rect>& changed() const { return changed_; }
    void reset();

private:
    // What decides an element's pixels, and the rectangle they lie in.
    struct Look {
        bool shown = false;
        std::uint32_t kind = 0;
        int x = 0, y = 0, origin_x = 0, origin_y = 0;
        const ImageRecord* image = nullptr;
        double angle = 0.0;
        std::string text;
        // A StringElement's fields from box_width to text_format.
        std::uint8_t string_fields[offsetof(StringElement, text_format) + 4 - offsetof(StringElement, box_width)] = {};
        // Where its pixels lie: one rectangle, or a needle's bands of rows.
        std::array<Rect, 8> rects;
        int rect_count = 0;
        bool operator==(const Look& other) const;
        bool overlaps(const Rect& area) const;
    };
    static constexpr int most_rects = 8;
    static Look look_of(const ElementState& state, bool installed, const Rect& whole);
    static void cover_needle(Look& look, const ElementState& state, const Rect& whole);

    const Canvas* canvas_ = nullptr;
    Rect size_;
    std::vector<Look> looks_;
    std::vector<Look> next_looks_;  // room for the next frame's, kept to spare allocations
    std::vector<Rect> changed_;
};

// A needle turned to an angle: the cosine and sine of the turn, its pivot's
// pixel centre on the canvas, its origin's pixel centre on the bitmap, and the
// square of canvas pixels that its bitmap reaches turned any way.
struct NeedleTurn {
    double c = 1.0, s = 0.0;
    double px = 0.0, py = 0.0;
    double ox = 0.0, oy = 0.0;
    Rect square;
};
NeedleTurn needle_turn(const ImageRecord& image, const NeedleElement& needle, double angle, int left, int top);

// Draws the needle, as much of it as lies in `clip`: each canvas pixel takes
// the bitmap pixel under its centre turned back about the pivot (nearest
// pixel), in fixed-point steps along each row of the needle's own span.
void draw_needle(const ImageRecord& image, const NeedleElement& needle, double angle, Canvas& canvas, int left,
                 int top, const Rect& clip);
// Rectangles that hold every pixel of `within` that draw_needle may draw of
// the needle placed at (0, 0): its rows' spans, joined in bands of rows, at
// most `most` of them; returns how many.
int needle_cover(const ImageRecord& image, const NeedleElement& needle, double angle, const Rect& within,
                 Rect* rects, int most);
// The same rule, pixel by pixel in double precision over the whole square:
// draw_needle asks it about each pixel whose source point lies too near a
// pixel edge for the fixed-point steps to tell, and the tests hold the two
// equal.
void draw_needle_exactly(const ImageRecord& image, const NeedleTurn& turn, Canvas& canvas, const Rect& window);

// One line of the legend under a picture of mouse areas.
struct AreaNote {
    std::string text;
    std::uint32_t colour;
};

// Outlines every mouse area of the gauge, scaled by `scale` from (x, y), and
// numbers them from `first_number`; returns a legend line per area with its
// box, cursor and help numbers and what a click does.
std::vector<AreaNote> render_mouse_areas(const Gauge& gauge, Canvas& canvas, int x = 0, int y = 0,
                                         double scale = 1.0, int first_number = 1);

// The face GDI actually uses for a string element's font (after the host's
// substitution of missing faces).
std::string font_face_used(const StringElement& text);

}  // namespace host
