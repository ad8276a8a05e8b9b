// The needle rasteriser: a needle bitmap turned about its pivot, pixel by
// pixel, and the rectangles it may reach.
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

// The fixed-point needle steps in 1/2^32 pixel; a source point closer than
// 2^-16 pixel to a pixel edge is left to the double-precision rule, as the
// steps' error (at most 2^-33 pixel a pixel travelled, under 2^-19 over the
// largest bitmap's reach) could put it on the wrong side.
constexpr int needle_fraction_bits = 32;
constexpr double needle_one = 4294967296.0;
constexpr std::uint32_t needle_edge = 1u << 16;
// Beyond this the fixed-point sums could overflow; such needles are drawn
// by the rule itself.
constexpr long long needle_place_limit = 1 << 24;

// The spans of columns, row after row, where a turned needle's source point
// can fall inside its bitmap, relative to the pivot, one column wider each
// side than the arithmetic says. Both ends of a span move by the same amount
// from row to row, so they are stepped in fixed point (24 fraction bits; over
// the largest bitmap's rows the steps stray less than 1/1000 column).
class NeedleSpans {
public:
    NeedleSpans(const NeedleTurn& turn, int width, int height, int first_dy) {
        limits_[0] = Limit(turn.ox + first_dy * turn.s, turn.s, turn.c, width);
        limits_[1] = Limit(turn.oy + first_dy * turn.c, turn.c, -turn.s, height);
    }

    // The current row's span [first, last] (empty when first > last); then
    // steps to the next row.
    void next(long long& first, long long& last) {
        long long low = std::numeric_limits<long long>::min() / 4, high = -low;
        for (Limit& limit : limits_) limit.apply(low, high);
        if (low > high) {
            first = 1, last = 0;
            return;
        }
        first = ((low + one - 1) >> fraction_bits) - 1;
        last = (high >> fraction_bits) + 1;
    }

private:
    static constexpr int fraction_bits = 24;
    static constexpr long long one = 1LL << fraction_bits;
    static long long fixed(double value) { return std::llround(value * static_cast<double>(one)); }

    // start + dx * slope within [0, size), where start moves by `step` each
    // row. A slope this near 0 leaves a row all in or all out, as its start
    // says.
    struct Limit {
        Limit() = default;
        Limit(double start, double step, double slope, double size) {
            across = std::fabs(slope) < 1e-6;
            if (across) {
                value = fixed(start), value_step = fixed(step), lowest = fixed(-1.0), highest = fixed(size + 1.0);
                return;
            }
            double a = -start / slope, b = (size - start) / slope;
            low = fixed(std::min(a, b)), high = fixed(std::max(a, b)), bound_step = fixed(-step / slope);
        }
        void apply(long long& row_low, long long& row_high) {
            if (across) {
                if (value < lowest || value > highest) row_low = 1, row_high = 0;
                value += value_step;
                return;
            }
            row_low = std::max(row_low, low);
            row_high = std::min(row_high, high);
            low += bound_step, high += bound_step;
        }
        bool across = false;
        long long value = 0, value_step = 0, lowest = 0, highest = 0;
        long long low = 0, high = 0, bound_step = 0;
    };
    Limit limits_[2];
};

}  // namespace

NeedleTurn needle_turn(const ImageRecord& image, const NeedleElement& needle, double angle, int left, int top) {
    NeedleTurn turn;
    double radians = (angle - 90.0) * pi / 180.0;
    turn.c = std::cos(radians);
    turn.s = std::sin(radians);
    turn.px = left + needle.header.position_x + 0.5;
    turn.py = top + needle.header.position_y + 0.5;
    turn.ox = needle.header.origin_x + 0.5;
    turn.oy = needle.header.origin_y + 0.5;
    double reach = 0;
    for (double cx : {0.0, static_cast<double>(image.width)})
        for (double cy : {0.0, static_cast<double>(image.height)})
            reach = std::max(reach, std::hypot(cx - turn.ox, cy - turn.oy));
    int x0 = static_cast<int>(std::floor(turn.px - reach)), x1 = static_cast<int>(std::ceil(turn.px + reach));
    int y0 = static_cast<int>(std::floor(turn.py - reach)), y1 = static_cast<int>(std::ceil(turn.py + reach));
    turn.square = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return turn;
}

void draw_needle_pixels_exactly(const ImageRecord& image, const NeedleTurn& turn, Canvas& canvas,
                                const Rect& window) {
    Rect area = turn.square.intersect(window).intersect(canvas.bounds());
    for (int y = area.y; y < area.bottom(); ++y) {
        for (int x = area.x; x < area.right(); ++x) {
            double dx = x + 0.5 - turn.px, dy = y + 0.5 - turn.py;
            double sx = turn.ox + dx * turn.c + dy * turn.s, sy = turn.oy - dx * turn.s + dy * turn.c;
            if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
            int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
            if (image.opaque(ix, iy)) canvas.set(x, y, image.at(ix, iy));
        }
    }
}

// The needle turned as `turn` says (for the same left and top).
void draw_turned_needle(const ImageRecord& image, const NeedleElement& needle, const NeedleTurn& turn,
                        Canvas& canvas, int left, int top, const Rect& clip) {
    const ElementHeader& header = needle.header;
    long long pivot_x = static_cast<long long>(left) + header.position_x;
    long long pivot_y = static_cast<long long>(top) + header.position_y;
    if (std::llabs(pivot_x) > needle_place_limit || std::llabs(pivot_y) > needle_place_limit ||
        std::llabs(header.origin_x) > needle_place_limit || std::llabs(header.origin_y) > needle_place_limit ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
        draw_needle_pixels_exactly(image, turn, canvas, clip);
        return;
    }
    Rect area = turn.square.intersect(clip).intersect(canvas.bounds());
    if (area.empty() || image.width <= 0 || image.height <= 0) return;
    const long long c = std::llround(turn.c * needle_one), s = std::llround(turn.s * needle_one);
    const long long ox = (2LL * header.origin_x + 1) << (needle_fraction_bits - 1);
    const long long oy = (2LL * header.origin_y + 1) << (needle_fraction_bits - 1);
    const std::uint32_t* pixels = image.pixels.data();
    const unsigned width = static_cast<unsigned>(image.width), height = static_cast<unsigned>(image.height);
    NeedleSpans spans(turn, image.width, image.height, static_cast<int>(area.y - pivot_y));
    for (int y = area.y; y < area.bottom(); ++y) {
        long long dy = y - pivot_y;
        long long span_first, span_last;
        spans.next(span_first, span_last);
        int first = static_cast<int>(std::max<long long>(area.x, pivot_x + span_first));
        int last = static_cast<int>(std::min<long long>(area.right() - 1, pivot_x + span_last));
        if (first > last) continue;
        long long dx = first - pivot_x;
        long long sx = ox + dx * c + dy * s, sy = oy - dx * s + dy * c;
        std::uint32_t* row = canvas.row(y);
        for (int x = first; x <= last; ++x, sx += c, sy -= s) {
            // The fraction of each coordinate, to see that it is clear of
            // a pixel edge.
            if (static_cast<std::uint32_t>(static_cast<std::uint32_t>(sx) + needle_edge) < 2 * needle_edge ||
                static_cast<std::uint32_t>(static_cast<std::uint32_t>(sy) + needle_edge) < 2 * needle_edge) {
                draw_needle_pixels_exactly(image, turn, canvas, {x, y, 1, 1});
                continue;
            }
            unsigned ix = static_cast<unsigned>(static_cast<int>(sx >> needle_fraction_bits));
            unsigned iy = static_cast<unsigned>(static_cast<int>(sy >> needle_fraction_bits));
            if (ix >= width || iy >= height) continue;
            if (std::uint32_t colour = pixels[iy * width + ix]) row[x] = colour;
        }
    }
}

void draw_needle_exactly(const ImageRecord& image, const NeedleTurn& turn, Canvas& canvas, const Rect& window) {
    GdiFlush();
    draw_needle_pixels_exactly(image, turn, canvas, window);
}

void draw_needle(const ImageRecord& image, const NeedleElement& needle, double angle, Canvas& canvas, int left,
                 int top, const Rect& clip) {
    GdiFlush();
    draw_turned_needle(image, needle, needle_turn(image, needle, angle, left, top), canvas, left, top, clip);
}

int needle_cover(const ImageRecord& image, const NeedleElement& needle, double angle, const Rect& within,
                 Rect* rects, int most) {
    NeedleTurn turn = needle_turn(image, needle, angle, 0, 0);
    Rect area = turn.square.intersect(within);
    if (area.empty() || image.width <= 0 || image.height <= 0 || most <= 0) return 0;
    const ElementHeader& header = needle.header;
    if (std::llabs(header.position_x) > needle_place_limit || std::llabs(header.position_y) > needle_place_limit ||
        std::llabs(header.origin_x) > needle_place_limit || std::llabs(header.origin_y) > needle_place_limit ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
        rects[0] = area;
        return 1;
    }
    int band = std::max(4, (area.height + most - 1) / most);
    int count = 0;
    NeedleSpans spans(turn, image.width, image.height, area.y - header.position_y);
    for (int band_top = area.y; band_top < area.bottom() && count < most; band_top += band) {
        int low = area.right(), high = area.x - 1, top = 0, bottom = -1;
        for (int y = band_top; y < std::min(band_top + band, area.bottom()); ++y) {
            long long span_first, span_last;
            spans.next(span_first, span_last);
            int first = static_cast<int>(std::max<long long>(area.x, header.position_x + span_first));
            int last = static_cast<int>(std::min<long long>(area.right() - 1, header.position_x + span_last));
            if (first > last) continue;
            if (bottom < top) top = y;
            bottom = y;
            low = std::min(low, first);
            high = std::max(high, last);
        }
        if (low <= high) rects[count++] = {low, top, high - low + 1, bottom - top + 1};
    }
    return count;
}

}  // namespace host
