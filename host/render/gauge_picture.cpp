// A gauge's picture kept between frames: only what changed is drawn again.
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

// ---------------------------------------------------------------------------
// A gauge's picture kept between frames.
// ---------------------------------------------------------------------------
namespace {

// The rectangle an image covers with its origin placed at the element's position; position
// (50,40), origin (10,5) and a 20x30 image give {40,35,20,30}.
Rect image_bounds(const ImageRecord* image, const ElementHeader& header) {
    if (!image) return {};
    return {header.position_x - header.origin_x, header.position_y - header.origin_y, image->width, image->height};
}

}  // namespace

// Two hidden looks are equal whatever else they hold. The angle is compared bitwise, so a NaN
// equals the same NaN and -0 differs from 0.
bool GaugePicture::Look::operator==(const Look& other) const {
    if (shown != other.shown) return false;
    if (!shown) return true;
    return kind == other.kind && x == other.x && y == other.y && origin_x == other.origin_x &&
           origin_y == other.origin_y && image == other.image &&
           std::memcmp(&angle, &other.angle, sizeof angle) == 0 && text == other.text &&
           std::memcmp(string_fields, other.string_fields, sizeof string_fields) == 0;
}

// Decides which changed rectangles an element is redrawn inside.
bool GaugePicture::Look::overlaps(const Rect& area) const {
    for (int i = 0; i < rect_count; ++i)
        if (rects[i].overlaps(area)) return true;
    return false;
}

GaugePicture::Look GaugePicture::look_of(const ElementState& state, bool installed, const Rect& whole) {
    Look look;
    // Every element of an uninstalled gauge counts as hidden.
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
            // Needles leave with no rects; cover_needle fills them only when the look differs from
            // the last frame's, otherwise draw copies the previous rects.
            return look;
        case element_string: {
            const auto& text = reinterpret_cast<const StringElement&>(header);
            look.text = state.text;
            // Box, colours, face, weight, character set and format.
            std::memcpy(look.string_fields, &text.box_width, sizeof look.string_fields);
            // Text that stays_in_box accepts is bounded by its box; otherwise the whole canvas
            // counts as its area.
            bounds = stays_in_box(text, state.text)
                         ? Rect{header.position_x, header.position_y, text.box_width, text.box_height}
                         : whole;
            break;
        }
        default: break;
    }
    // Bounds are clipped to the canvas; an empty result leaves rect_count 0, so no changed area
    // ever makes the element redraw.
    bounds = bounds.intersect(whole);
    if (!bounds.empty()) look.rects[look.rect_count++] = bounds;
    return look;
}

// needle_cover writes up to most_rects bands and returns how many, which becomes rect_count.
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
    // A new canvas, a new size or a different element count leaves the previous looks unusable, so
    // everything is drawn again over a black fill and the whole canvas reported changed.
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
        // An unchanged look takes over the previous rects, which matters for needles, whose rects
        // are found only on change.
        if (looks[i] == looks_[i]) {
            looks[i].rects = looks_[i].rects;
            looks[i].rect_count = looks_[i].rect_count;
            continue;
        }
        cover_needle(looks[i], elements[i], whole);
        // Both the old and the new rectangles are marked, so the place an element left is cleared
        // as well as where it now is.
        for (const Look* look : {&looks_[i], &looks[i]})
            changed_.insert(changed_.end(), look->rects.begin(), look->rects.begin() + look->rect_count);
    }
    join_overlapping(changed_);
    if (!changed_.empty()) GdiFlush();
    // The rectangles cleared, then every element over them drawn again in
    // order, each only inside them.
    for (const Rect& area : changed_) canvas.fill_rect(area.x, area.y, area.width, area.height, 0);
    std::vector<Rect> clips;
    // Drawing in element order keeps later elements on top, as in the full redraw.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!looks[i].shown) continue;
        clips.clear();
        for (const Rect& area : changed_)
            if (looks[i].overlaps(area)) clips.push_back(area);
        if (!clips.empty())
            draw_element_in(elements[i], canvas, 0, 0, clips.data(), static_cast<int>(clips.size()));
    }
    // After the swap looks_ holds this frame, and next_looks_ holds the last one for reuse next
    // call.
    looks_.swap(looks);
}

}  // namespace host
