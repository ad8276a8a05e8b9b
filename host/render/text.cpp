// Strings through GDI: fonts, with stand-ins for missing faces, kept for
// the life of the process; a string element drawn in its box.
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

}  // namespace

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
