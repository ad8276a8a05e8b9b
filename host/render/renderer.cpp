#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace host {

namespace {

constexpr double pi = 3.14159265358979323846;

// Copies the bitmap's opaque runs that fall inside `clip`. Like every
// drawing routine here that writes pixels itself, it leaves GdiFlush to the
// routine that called it.
void draw_image(const ImageRecord& image, Canvas& canvas, int left, int top, const Rect& clip) {
    Rect area = Rect{left, top, image.width, image.height}.intersect(clip).intersect(canvas.bounds());
    if (area.empty()) return;
    if (!image.has_runs()) {
        for (int y = area.y; y < area.bottom(); ++y)
            for (int x = area.x; x < area.right(); ++x)
                if (image.opaque(x - left, y - top)) canvas.set(x, y, image.at(x - left, y - top));
        return;
    }
    for (int y = area.y; y < area.bottom(); ++y) {
        int source_row = y - top;
        const std::uint32_t* source = image.pixels.data() + static_cast<std::size_t>(source_row) * image.width;
        std::uint32_t* target = canvas.row(y) + left;
        for (std::uint32_t i = image.row_runs[source_row]; i < image.row_runs[source_row + 1]; ++i) {
            int start = std::max(image.runs[i].start, area.x - left);
            int end = std::min(image.runs[i].start + image.runs[i].length, area.right() - left);
            if (end > start) std::memcpy(target + start, source + start, sizeof(std::uint32_t) * (end - start));
        }
    }
}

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

namespace {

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

}  // namespace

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

namespace {

int CALLBACK on_face(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found_flag) {
    *reinterpret_cast<bool*>(found_flag) = true;
    return 0;
}

bool face_exists(const char* face) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTA wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::strncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExA(dc, &wanted, on_face, reinterpret_cast<LPARAM>(&found), 0);
    DeleteDC(dc);
    return found;
}

// Metric-compatible stand-ins for the faces gauges name, where the declared
// face is not installed.
const char* stand_in_face(const std::string& face) {
    static const std::map<std::string, const char*> stand_ins = {
        {"Courier New", "Liberation Mono"},
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
    };
    auto it = stand_ins.find(face);
    return it == stand_ins.end() ? nullptr : it->second;
}

std::string face_to_use(const StringElement& text) {
    std::string face(text.font_name, strnlen(text.font_name, sizeof text.font_name));
    static std::map<std::string, std::string> chosen;
    auto it = chosen.find(face);
    if (it != chosen.end()) return it->second;
    std::string use = face;
    if (!face_exists(face.c_str())) {
        const char* stand_in = stand_in_face(face);
        if (stand_in && face_exists(stand_in)) use = stand_in;
    }
    chosen[face] = use;
    return use;
}

// The font of a string element: its face, weight and character set, with
// the box height as the character cell height.
HFONT make_font(const StringElement& text) {
    std::string face = face_to_use(text);
    return CreateFontA(text.box_height, 0, 0, 0, static_cast<int>(text.font_weight), FALSE, FALSE, FALSE,
                       static_cast<BYTE>(text.font_charset), OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                       NONANTIALIASED_QUALITY, DEFAULT_PITCH, face.c_str());
}

// Fonts and drawn strings, kept for the life of the process: a font per
// declared face, height, weight and character set, and each string's box as
// drawn, per font, box width, format, colours and text.
struct FontKey {
    std::string face;
    int height;
    std::uint32_t weight;
    std::uint32_t charset;
    auto operator<=>(const FontKey&) const = default;
};

struct StringKey {
    FontKey font;
    int width;
    UINT format;
    std::uint32_t text_colour;
    std::uint32_t background_colour;
    std::string text;
    auto operator<=>(const StringKey&) const = default;
};

class TextCache {
public:
    // Enough boxes for every digit of a panel's windows many times over;
    // past it the boxes are drawn afresh.
    static constexpr std::size_t most_strings = 2048;

    std::mutex mutex;

    HFONT font(const StringElement& text) {
        FontKey key = font_key(text);
        auto it = fonts_.find(key);
        if (it != fonts_.end()) return it->second;
        return fonts_[key] = make_font(text);
    }

    // The box with the text drawn in it, its width by its height.
    const std::vector<std::uint32_t>& box(const StringElement& text, const std::string& characters, UINT format) {
        StringKey key{font_key(text), text.box_width, format, text.text_colour & 0xFFFFFF,
                      text.background_colour & 0xFFFFFF, characters};
        auto it = strings_.find(key);
        if (it != strings_.end()) return it->second;
        if (strings_.size() >= most_strings) strings_.clear();
        Canvas scratch(text.box_width, text.box_height, from_colorref(text.background_colour));
        HDC dc = scratch.dc();
        HGDIOBJ old_font = SelectObject(dc, font(text));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, text.text_colour & 0xFFFFFF);
        RECT box{0, 0, text.box_width, text.box_height};
        DrawTextA(dc, characters.c_str(), static_cast<int>(characters.size()), &box, format);
        GdiFlush();
        SelectObject(dc, old_font);
        const std::uint32_t* pixels = scratch.pixels();
        return strings_[key] = std::vector<std::uint32_t>(pixels, pixels + static_cast<std::size_t>(text.box_width) *
                                                                              text.box_height);
    }

private:
    static FontKey font_key(const StringElement& text) {
        return {std::string(text.font_name, strnlen(text.font_name, sizeof text.font_name)), text.box_height,
                text.font_weight, text.font_charset};
    }

    std::map<FontKey, HFONT> fonts_;
    std::map<StringKey, std::vector<std::uint32_t>> strings_;
};

// Never destroyed: its fonts live as long as the process, and nothing is
// torn down while GDI itself is.
TextCache& text_cache() {
    static TextCache& cache = *new TextCache;
    return cache;
}

// DT_CALCRECT would draw nothing and DT_MODIFYSTRING would write into the
// text: neither is the host's to honour.
UINT drawn_format(const StringElement& text) {
    return text.text_format & ~static_cast<UINT>(DT_CALCRECT | DT_MODIFYSTRING);
}

// Whether GDI keeps the string inside its box: then the box alone, drawn
// once, stands for it. Without DT_NOCLIP DrawText clips to the box, but an
// underlined prefix character may reach below it.
bool stays_in_box(const StringElement& text, const std::string& characters) {
    UINT format = drawn_format(text);
    return text.box_width > 0 && text.box_height > 0 && text.box_width <= 4096 && text.box_height <= 4096 &&
           !(format & DT_NOCLIP) && ((format & DT_NOPREFIX) || characters.find('&') == std::string::npos);
}

// The box is filled with its background colour, then GDI draws the text in
// it, in the element's font, transparently, in its text colour.
void draw_string(const StringElement& text, const std::string& characters, Canvas& canvas, int left, int top,
                 const Rect& clip) {
    int x = left + text.header.position_x, y = top + text.header.position_y;
    UINT format = drawn_format(text);
    TextCache& cache = text_cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (stays_in_box(text, characters)) {
        const std::vector<std::uint32_t>& box = cache.box(text, characters, format);
        Rect area = Rect{x, y, text.box_width, text.box_height}.intersect(clip).intersect(canvas.bounds());
        for (int row = area.y; row < area.bottom(); ++row)
            std::memcpy(canvas.row(row) + area.x,
                        box.data() + static_cast<std::size_t>(row - y) * text.box_width + (area.x - x),
                        sizeof(std::uint32_t) * area.width);
        return;
    }
    Rect box_area = Rect{x, y, text.box_width, text.box_height}.intersect(clip);
    canvas.fill_rect(box_area.x, box_area.y, box_area.width, box_area.height, from_colorref(text.background_colour));
    HDC dc = canvas.dc();
    int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.x, clip.y, clip.right(), clip.bottom());
    SelectObject(dc, cache.font(text));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text.text_colour & 0xFFFFFF);
    RECT box{x, y, x + text.box_width, y + text.box_height};
    DrawTextA(dc, characters.c_str(), static_cast<int>(characters.size()), &box, format);
    GdiFlush();
    RestoreDC(dc, saved);
}

}  // namespace

GaugeSize gauge_size(const Gauge& gauge) {
    const auto& elements = gauge.elements();
    if (elements.empty() || elements.front().pictures.empty()) return {};
    const ImageRecord& background = *elements.front().pictures.front();
    return {background.width, background.height};
}

namespace {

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
                NeedleTurn turn = needle_turn(image, needle, state.needle_angle, left, top);
                for (int i = 0; i < count; ++i) draw_turned_needle(image, needle, turn, canvas, left, top, clips[i]);
            }
            break;
        case element_icon:
            if (state.picture >= 0 && static_cast<std::size_t>(state.picture) < state.pictures.size())
                for (int i = 0; i < count; ++i)
                    draw_image(*state.pictures[state.picture], canvas, left + header.position_x - header.origin_x,
                               top + header.position_y - header.origin_y, clips[i]);
            break;
        case element_string:
            for (int i = 0; i < count; ++i)
                draw_string(reinterpret_cast<const StringElement&>(header), state.text, canvas, left, top, clips[i]);
            break;
        default: break;
    }
}

}  // namespace

void draw_element(const ElementState& state, Canvas& canvas, int left, int top, const Rect& clip) {
    GdiFlush();
    draw_element_in(state, canvas, left, top, &clip, 1);
}

void render_element(const Gauge&, const ElementState& state, Canvas& canvas, int left, int top) {
    draw_element(state, canvas, left, top, canvas.bounds());
}

void render_gauge(const Gauge& gauge, Canvas& canvas, int left, int top) {
    if (!gauge.installed()) return;
    GdiFlush();
    Rect whole = canvas.bounds();
    for (const auto& state : gauge.elements())
        if (state.shown) draw_element_in(state, canvas, left, top, &whole, 1);
    GdiFlush();
}

// ---------------------------------------------------------------------------
// A gauge's picture kept between frames.
// ---------------------------------------------------------------------------
namespace {

Rect image_bounds(const ImageRecord* image, const ElementHeader& header) {
    if (!image) return {};
    return {header.position_x - header.origin_x, header.position_y - header.origin_y, image->width, image->height};
}

}  // namespace

bool GaugePicture::Look::operator==(const Look& other) const {
    if (shown != other.shown) return false;
    if (!shown) return true;
    return kind == other.kind && x == other.x && y == other.y && origin_x == other.origin_x &&
           origin_y == other.origin_y && image == other.image &&
           std::memcmp(&angle, &other.angle, sizeof angle) == 0 && text == other.text &&
           std::memcmp(string_fields, other.string_fields, sizeof string_fields) == 0;
}

bool GaugePicture::Look::overlaps(const Rect& area) const {
    for (int i = 0; i < rect_count; ++i)
        if (rects[i].overlaps(area)) return true;
    return false;
}

GaugePicture::Look GaugePicture::look_of(const ElementState& state, bool installed, const Rect& whole) {
    Look look;
    look.shown = installed && state.shown;
    if (!look.shown) return look;
    const ElementHeader& header = *state.record;
    look.kind = state.kind;
    look.x = header.position_x;
    look.y = header.position_y;
    look.origin_x = header.origin_x;
    look.origin_y = header.origin_y;
    Rect bounds;
    switch (state.kind) {
        case element_static_image:
            if (!state.pictures.empty()) look.image = state.pictures.front().get();
            bounds = image_bounds(look.image, header);
            break;
        case element_icon:
            if (state.picture >= 0 && static_cast<std::size_t>(state.picture) < state.pictures.size())
                look.image = state.pictures[state.picture].get();
            bounds = image_bounds(look.image, header);
            break;
        case element_needle:
            // Where it lies is found only when it has moved (cover_needle).
            if (!state.pictures.empty()) {
                look.image = state.pictures.front().get();
                look.angle = state.needle_angle;
            }
            return look;
        case element_string: {
            const auto& text = reinterpret_cast<const StringElement&>(header);
            look.text = state.text;
            // Box, colours, face, weight, character set and format.
            std::memcpy(look.string_fields, &text.box_width, sizeof look.string_fields);
            bounds = stays_in_box(text, state.text)
                         ? Rect{header.position_x, header.position_y, text.box_width, text.box_height}
                         : whole;
            break;
        }
        default: break;
    }
    bounds = bounds.intersect(whole);
    if (!bounds.empty()) look.rects[look.rect_count++] = bounds;
    return look;
}

void GaugePicture::cover_needle(Look& look, const ElementState& state, const Rect& whole) {
    if (look.kind == element_needle && look.image)
        look.rect_count = needle_cover(*look.image, reinterpret_cast<const NeedleElement&>(*state.record), look.angle,
                                       whole, look.rects.data(), most_rects);
}

void GaugePicture::reset() {
    canvas_ = nullptr;
    looks_.clear();
    next_looks_.clear();
}

void GaugePicture::draw(const Gauge& gauge, Canvas& canvas) {
    const auto& elements = gauge.elements();
    Rect whole = canvas.bounds();
    // This frame's looks go into the vector that held the frame's before
    // last; the two swap at the end.
    std::vector<Look>& looks = next_looks_;
    looks.clear();
    for (const auto& state : elements) looks.push_back(look_of(state, gauge.installed(), whole));
    changed_.clear();
    if (canvas_ != &canvas || size_ != whole || looks.size() != looks_.size()) {
        // (Flushed only where there is something to draw: GdiFlush is a
        // call into Wine's other half, slow in the emulated machine.)
        GdiFlush();
        canvas_ = &canvas;
        size_ = whole;
        canvas.fill(0);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            cover_needle(looks[i], elements[i], whole);
            if (looks[i].shown) draw_element_in(elements[i], canvas, 0, 0, &whole, 1);
        }
        changed_.push_back(whole);
        looks_.swap(looks);
        return;
    }
    for (std::size_t i = 0; i < looks.size(); ++i) {
        if (looks[i] == looks_[i]) {
            looks[i].rects = looks_[i].rects;
            looks[i].rect_count = looks_[i].rect_count;
            continue;
        }
        cover_needle(looks[i], elements[i], whole);
        for (const Look* look : {&looks_[i], &looks[i]})
            changed_.insert(changed_.end(), look->rects.begin(), look->rects.begin() + look->rect_count);
    }
    join_overlapping(changed_);
    if (!changed_.empty()) GdiFlush();
    // The rectangles cleared, then every element over them drawn again in
    // order, each only inside them.
    for (const Rect& area : changed_) canvas.fill_rect(area.x, area.y, area.width, area.height, 0);
    std::vector<Rect> clips;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!looks[i].shown) continue;
        clips.clear();
        for (const Rect& area : changed_)
            if (looks[i].overlaps(area)) clips.push_back(area);
        if (!clips.empty())
            draw_element_in(elements[i], canvas, 0, 0, clips.data(), static_cast<int>(clips.size()));
    }
    looks_.swap(looks);
}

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
        int x = left + static_cast<int>(std::lround(rect.area_x * scale));
        int y = top + static_cast<int>(std::lround(rect.area_y * scale));
        int w = static_cast<int>(std::lround(rect.area_width * scale));
        int h = static_cast<int>(std::lround(rect.area_height * scale));
        canvas.frame_rect(x, y, w, h, colour);
        char line[160];
        std::snprintf(line, sizeof line, "%d", number);
        canvas.label(x + 2, y + 1, line, colour);
        char action[48];
        if (rect.handler && rect.event_id)
            std::snprintf(action, sizeof action, "handler + key event 0x%lX", static_cast<unsigned long>(rect.event_id));
        else if (rect.event_id)
            std::snprintf(action, sizeof action, "key event 0x%lX", static_cast<unsigned long>(rect.event_id));
        else
            std::snprintf(action, sizeof action, "%s", rect.handler ? "handler" : "nothing");
        std::snprintf(line, sizeof line, "%2d %s (%d,%d %dx%d) cursor %d help 0x%lX: %s", number, gauge.name().c_str(),
                      static_cast<int>(rect.area_x), static_cast<int>(rect.area_y), static_cast<int>(rect.area_width),
                      static_cast<int>(rect.area_height), static_cast<int>(rect.cursor),
                      static_cast<unsigned long>(rect.help_id), action);
        notes.push_back({line, colour});
        ++number;
    }
    return notes;
}

std::string font_face_used(const StringElement& text) {
    std::lock_guard<std::mutex> lock(text_cache().mutex);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = make_font(text);
    HGDIOBJ old_font = SelectObject(dc, font);
    char face[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof face, face);
    SelectObject(dc, old_font);
    DeleteObject(font);
    DeleteDC(dc);
    return face;
}

}  // namespace host
