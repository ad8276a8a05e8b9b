/*
 * Draws a gauge's element tree onto a Canvas. render_gauge walks the gauge's elements in order,
 * and render_element sends each shown one by kind to the bitmap, needle or text helper, so later
 * elements paint over earlier ones. Bitmaps are copied pixel by pixel or by their opaque runs.
 * Needles are resampled by turning each canvas pixel back into the bitmap. Strings go through GDI
 * on the canvas's device context, with a face chosen once per declared name and cached.
 * render_mouse_areas outlines and numbers mouse areas and returns one note per area.
 */
#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace host {

namespace {

constexpr double pi = 3.14159265358979323846;

// Copies the bitmap's opaque runs that fall inside `clip`.
void draw_image(const ImageRecord& image, Canvas& canvas, int left, int top, const Rect& clip) {
    // Pending GDI drawing on the canvas is flushed before pixel memory is written directly, so
    // earlier GDI text lands first and is not drawn over these pixels later.
    GdiFlush();
    // The drawn area is the bitmap's rectangle cut down to the clip and the canvas: a 40x20 bitmap
    // at (-10,5) keeps only canvas columns 0 to 29.
    Rect area = Rect{left, top, image.width, image.height}.intersect(clip).intersect(canvas.bounds());
    if (area.empty()) return;
    // Without run tables each pixel is tested for opacity; source coordinates are canvas
    // coordinates minus the bitmap's placement.
    if (!image.has_runs()) {
        for (int y = area.y; y < area.bottom(); ++y)
            for (int x = area.x; x < area.right(); ++x)
                if (image.opaque(x - left, y - top)) canvas.set(x, y, image.at(x - left, y - top));
        return;
    }
    for (int y = area.y; y < area.bottom(); ++y) {
        int source_row = y - top;
        const std::uint32_t* source = image.pixels.data() + static_cast<std::size_t>(source_row) * image.width;
        // The target is offset by left, so it is indexed by source column just like source.
        std::uint32_t* target = canvas.row(y) + left;
        // row_runs holds, for each source row r, the index of its first run, so row r's runs are
        // [row_runs[r], row_runs[r+1]); the table needs height + 1 entries.
        for (std::uint32_t i = image.row_runs[source_row]; i < image.row_runs[source_row + 1]; ++i) {
            // Each run is clipped to the area in source columns: a run starting at 5 with length
            // 10 and area.x - left = 8 copies columns 8 to 14.
            int start = std::max(image.runs[i].start, area.x - left);
            int end = std::min(image.runs[i].start + image.runs[i].length, area.right() - left);
            // Runs cover opaque pixels only, so they are copied whole, with no per-pixel test.
            if (end > start) std::memcpy(target + start, source + start, sizeof(std::uint32_t) * (end - start));
        }
    }
}

// The needle bitmap lies pointing right (90 degrees clockwise from up) with
// its pivot at the origin; the pivot's pixel centre sits on the position's
// pixel centre. Each canvas pixel takes the needle pixel under it when turned
// back (nearest pixel), so the needle keeps its colours and stays solid.
void draw_needle(const ImageRecord& image, const NeedleElement& needle, double angle, Canvas& canvas, int left,
                 int top) {
    GdiFlush();
    // The angle counts clockwise from up, in degrees, and the bitmap already points at 90, so it
    // is turned by angle - 90: 90 gives no turn and 180 gives a quarter turn.
    double turn = (angle - 90.0) * pi / 180.0;
    double c = std::cos(turn), s = std::sin(turn);
    double px = left + needle.header.position_x + 0.5, py = top + needle.header.position_y + 0.5;
    double ox = needle.header.origin_x + 0.5, oy = needle.header.origin_y + 0.5;
    // reach is the distance from the pivot to the bitmap's farthest corner. A 100x10 bitmap with
    // origin (5,5) gives hypot(94.5, 5.5), about 94.66, so a square of that half-width bounds
    // every turn.
    double reach = 0;
    for (double cx : {0.0, static_cast<double>(image.width)})
        for (double cy : {0.0, static_cast<double>(image.height)}) reach = std::max(reach, std::hypot(cx - ox, cy - oy));
    int x0 = static_cast<int>(std::floor(px - reach)), x1 = static_cast<int>(std::ceil(px + reach));
    int y0 = static_cast<int>(std::floor(py - reach)), y1 = static_cast<int>(std::ceil(py + reach));
    // The bounding square is clamped to the canvas, so only pixels that exist are visited.
    for (int y = std::max(y0, 0); y <= std::min(y1, canvas.height() - 1); ++y) {
        for (int x = std::max(x0, 0); x <= std::min(x1, canvas.width() - 1); ++x) {
            double dx = x + 0.5 - px, dy = y + 0.5 - py;
            // This is the inverse turn, which maps the canvas pixel's offset from the pivot back
            // into bitmap coordinates.
            double sx = ox + dx * c + dy * s, sy = oy - dx * s + dy * c;
            if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
            // Both values are non-negative here, so truncation picks the bitmap pixel the point
            // falls in.
            int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
            if (image.opaque(ix, iy)) canvas.set(x, y, image.at(ix, iy));
        }
    }
}

// Any font the system lists for the face marks it present; returning 0 ends the enumeration at the
// first match.
int CALLBACK on_face(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found_flag) {
    *reinterpret_cast<bool*>(found_flag) = true;
    return 0;
}

bool face_exists(const char* face) {
    HDC dc = CreateCompatibleDC(nullptr);
    // A zeroed LOGFONT with DEFAULT_CHARSET asks for the face in any character set, and strncpy
    // keeps the name terminated, cutting it at LF_FACESIZE - 1 characters.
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
    // font_name need not be zero-terminated; strnlen bounds the name by the array.
    std::string face(text.font_name, strnlen(text.font_name, sizeof text.font_name));
    // The choice is cached per declared name for the life of the process, so fonts are enumerated
    // at most once per name.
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
    // box_height, as a positive height, asks for that cell height, and width 0 lets GDI choose the
    // width; non-antialiased quality keeps glyph pixels in the text colour alone.
    return CreateFontA(text.box_height, 0, 0, 0, static_cast<int>(text.font_weight), FALSE, FALSE, FALSE,
                       static_cast<BYTE>(text.font_charset), OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                       NONANTIALIASED_QUALITY, DEFAULT_PITCH, face.c_str());
}

void draw_string(const StringElement& text, const std::string& characters, Canvas& canvas, int left, int top) {
    int x = left + text.header.position_x, y = top + text.header.position_y;
    // The box is filled here because the transparent background mode set below leaves pixels
    // around the glyphs untouched.
    canvas.fill_rect(x, y, text.box_width, text.box_height, from_colorref(text.background_colour));
    HDC dc = canvas.dc();
    HFONT font = make_font(text);
    HGDIOBJ old_font = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    // The top byte is cleared so that only the RGB part of the element's colour reaches
    // SetTextColor.
    SetTextColor(dc, text.text_colour & 0xFFFFFF);
    RECT box{x, y, x + text.box_width, y + text.box_height};
    std::string shown = characters;
    // DT_CALCRECT would draw nothing and DT_MODIFYSTRING would write into
    // the text: neither is the host's to honour.
    UINT format = text.text_format & ~static_cast<UINT>(DT_CALCRECT | DT_MODIFYSTRING);
    DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &box, format);
    GdiFlush();
    // The old font is selected back before DeleteObject, since a font still selected into a DC is
    // not deleted.
    SelectObject(dc, old_font);
    DeleteObject(font);
}

}  // namespace

// The size is that of the first element's first picture, and empty when there is none, as before
// install_elements or after kill_elements.
GaugeSize gauge_size(const Gauge& gauge) {
    const auto& elements = gauge.elements();
    if (elements.empty() || elements.front().pictures.empty()) return {};
    const ImageRecord& background = *elements.front().pictures.front();
    return {background.width, background.height};
}

void render_element(const Gauge& gauge, const ElementState& state, Canvas& canvas, int left, int top) {
    (void)gauge;
    const ElementHeader& header = *state.record;
    switch (state.kind) {
        case element_static_image:
            if (!state.pictures.empty())
                draw_image(*state.pictures.front(), canvas, left + header.position_x - header.origin_x,
                           top + header.position_y - header.origin_y, canvas.bounds());
            break;
        case element_needle:
            if (!state.pictures.empty())
                draw_needle(*state.pictures.front(), reinterpret_cast<const NeedleElement&>(header),
                            state.needle_angle, canvas, left, top);
            break;
        case element_icon:
            // A picture index that is negative or past the loaded pictures draws nothing.
            if (state.picture >= 0 && static_cast<std::size_t>(state.picture) < state.pictures.size())
                draw_image(*state.pictures[state.picture], canvas, left + header.position_x - header.origin_x,
                           top + header.position_y - header.origin_y, canvas.bounds());
            break;
        case element_string:
            draw_string(reinterpret_cast<const StringElement&>(header), state.text, canvas, left, top);
            break;
        default: break;
    }
}

void render_gauge(const Gauge& gauge, Canvas& canvas, int left, int top) {
    // An uninstalled gauge has no pictures or text buffers, so nothing is drawn.
    if (!gauge.installed()) return;
    for (const auto& state : gauge.elements())
        if (state.shown) render_element(gauge, state, canvas, left, top);
    // The final flush makes GDI text visible to whoever reads the canvas pixels next.
    GdiFlush();
}

std::vector<AreaNote> render_mouse_areas(const Gauge& gauge, Canvas& canvas, int left, int top, double scale,
                                         int first_number) {
    std::vector<AreaNote> notes;
    if (!gauge.mouse_list()) return notes;
    int number = first_number;
    for (std::size_t i = 0; i < gauge.mouse_records(); ++i) {
        const MouseRect& rect = gauge.mouse_list()[i];
        // Only records of the mouse_area kind are outlined and numbered.
        if (rect.rect_kind != mouse_area) continue;
        // Green: a handler; orange: a key event only; yellow: both; grey: inert.
        std::uint32_t colour =
            rect.handler ? (rect.event_id ? 0xFFFF00 : 0x00FF40) : (rect.event_id ? 0xFF9000 : 0x909090);
        // Area coordinates are scaled and rounded: area_x 10 at scale 1.5 lands 15 pixels right of
        // left.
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
        // Numbers run on from first_number, so the next free number is first_number plus the count
        // of notes returned.
        ++number;
    }
    return notes;
}

std::string font_face_used(const StringElement& text) {
    // A separate memory DC lets the face be checked without a canvas; GetTextFaceA reports the
    // face GDI matched, which may differ from the one asked for.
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
