/*
 * Provides rectangle arithmetic for clipping and change areas, and the Canvas. A Canvas is a
 * memory DC with a 32-bit top-down DIB section selected into it, so the same pixels take direct
 * writes from the fill, frame and copy routines and GDI text from label(). The constructor
 * acquires the DC and bitmap, and the destructor releases them in reverse order. draw_canvas
 * scales by nearest pixel and treats black as transparent, which is why label() outlines in
 * near-black rather than black.
 */
#include "canvas.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

Rect Rect::intersect(const Rect& other) const {
    // {0, 0, 10, 10} with {5, 5, 10, 10} gives {5, 5, 5, 5}; rectangles that only touch give the
    // empty default rectangle.
    int left = std::max(x, other.x), top = std::max(y, other.y);
    int right_edge = std::min(right(), other.right()), bottom_edge = std::min(bottom(), other.bottom());
    if (right_edge <= left || bottom_edge <= top) return {};
    return {left, top, right_edge - left, bottom_edge - top};
}

Rect Rect::unite(const Rect& other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    int left = std::min(x, other.x), top = std::min(y, other.y);
    return {left, top, std::max(right(), other.right()) - left, std::max(bottom(), other.bottom()) - top};
}

void join_overlapping(std::vector<Rect>& rects) {
    auto area = [](const Rect& rect) { return static_cast<long long>(rect.width) * rect.height; };
    // Two rectangles join only when their union is smaller than the pair: 10 x 10 squares at (0,
    // 0) and (5, 0) unite to 15 x 10 = 150 < 200 and join, while squares at (0, 0) and (5, 5)
    // unite to 225 and stay apart. After each join the scan starts over, since the grown rectangle
    // may now overlap ones already passed.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < rects.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j)
                if (rects[i].overlaps(rects[j]) &&
                    area(rects[i].unite(rects[j])) < area(rects[i]) + area(rects[j])) {
                    rects[i] = rects[i].unite(rects[j]);
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                    break;
                }
    }
}

Canvas::Canvas(int width, int height, std::uint32_t fill_colour) : width_(width), height_(height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        throw std::invalid_argument("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels cannot be made");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so row 0 is the top of the picture.
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc_ || !bitmap_ || !bits) {
        // On a partial failure, whatever was made is freed before throwing.
        if (bitmap_) DeleteObject(bitmap_);
        if (dc_) DeleteDC(dc_);
        throw std::runtime_error("GDI could not make a picture of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels");
    }
    // Selecting the bitmap makes GDI drawing into dc_ land in pixels_; the old object is kept so
    // it can be selected back before deletion.
    previous_ = SelectObject(dc_, bitmap_);
    pixels_ = static_cast<std::uint32_t*>(bits);
    fill(fill_colour);
}

Canvas::~Canvas() {
    // The bitmap is selected out before DeleteObject, since GDI does not delete a bitmap still
    // selected into a DC.
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

void Canvas::fill(std::uint32_t colour) {
    std::fill_n(pixels_, static_cast<std::size_t>(width_) * height_, colour);
}

void Canvas::fill_rect(int x, int y, int width, int height, std::uint32_t colour) {
    // The rectangle is clipped to the canvas; a zero or negative size clips to nothing and draws
    // nothing.
    Rect area = Rect{x, y, width, height}.intersect(bounds());
    for (int y_row = area.y; y_row < area.bottom(); ++y_row) std::fill_n(row(y_row) + area.x, area.width, colour);
}

void Canvas::frame_rect(int x, int y, int width, int height, std::uint32_t colour) {
    // Draws four one-pixel edges, so the corners are written twice.
    if (width <= 0 || height <= 0) return;
    fill_rect(x, y, width, 1, colour);
    fill_rect(x, y + height - 1, width, 1, colour);
    fill_rect(x, y, 1, height, colour);
    fill_rect(x + width - 1, y, 1, height, colour);
}

void Canvas::draw_canvas(const Canvas& source, int x, int y, int width, int height) {
    draw_canvas(source, x, y, width, height, bounds());
}

void Canvas::draw_canvas(const Canvas& source, int x, int y, int width, int height, const Rect& clip) {
    if (width <= 0 || height <= 0) return;
    Rect area = Rect{x, y, width, height}.intersect(clip).intersect(bounds());
    if (area.empty()) return;
    // The source column of each column drawn, where the width changes.
    std::vector<int> columns;
    bool same_width = width == source.width();
    if (!same_width) {
        columns.resize(area.width);
        for (int column = 0; column < area.width; ++column)
            columns[column] =
                static_cast<int>(static_cast<long long>(area.x - x + column) * source.width() / width);
    }
    for (int y_row = area.y; y_row < area.bottom(); ++y_row) {
        int source_row = static_cast<int>(static_cast<long long>(y_row - y) * source.height() / height);
        const std::uint32_t* from = source.row(source_row);
        std::uint32_t* to = row(y_row) + area.x;
        if (same_width) {
            from += area.x - x;
            for (int column = 0; column < area.width; ++column)
                if (std::uint32_t colour = from[column] & 0xFFFFFF) to[column] = colour;
        } else {
            for (int column = 0; column < area.width; ++column)
                if (std::uint32_t colour = from[columns[column]] & 0xFFFFFF) to[column] = colour;
        }
    }
}

void Canvas::label(int x, int y, const char* text, std::uint32_t colour) {
    // A height of -11 asks for characters 11 pixels high.
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, "Liberation Mono");
    HGDIOBJ old_font = SelectObject(dc_, font);
    SetBkMode(dc_, TRANSPARENT);
    int length = static_cast<int>(std::strlen(text));
    // The outline is drawn in RGB(1, 1, 1) rather than pure black, so it survives when this canvas
    // is copied with draw_canvas, which skips black.
    SetTextColor(dc_, RGB(1, 1, 1));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) TextOutA(dc_, x + dx, y + dy, text, length);
    SetTextColor(dc_, to_colorref(colour));
    TextOutA(dc_, x, y, text, length);
    // Flushing puts the text into the pixels before anyone reads them directly.
    GdiFlush();
    SelectObject(dc_, old_font);
    DeleteObject(font);
}

}  // namespace host
