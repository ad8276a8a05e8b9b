/*
 * Keeps gauges placed on one panel and drives them through one host. start brings every module up
 * and gives each gauge a frame at its own size, cycle runs each gauge, and draw or draw_changes
 * bring each frame up to date and then compose the panel onto a canvas. What each frame's draw
 * changed is queued in pending_, in panel pixels, until compose_changes recomposes just those
 * rectangles, or the whole canvas when it is not the one kept. stop kills the gauges and stops
 * their modules, and the destructor calls it.
 */
#include "panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "module_lookup.h"
#include "renderer.h"

namespace host {

Panel::~Panel() { stop(); }

PlacedGauge& Panel::place(const std::filesystem::path& module_path, int x, int y, std::optional<int> width,
                          std::string label) {
    Module& module = host_.load(module_path, true);
    PlacedGauge placed;
    placed.gauge = &module.gauge();
    // An empty label falls back to the module's file name.
    placed.label = label.empty() ? module.file_name() : label;
    placed.x = x;
    placed.y = y;
    // A width of 0 means none was asked for; start replaces it with the width actually drawn.
    placed.width = width.value_or(0);
    gauges_.push_back(std::move(placed));
    // The reference points into gauges_ and holds only until the next place, which may reallocate
    // the vector.
    return gauges_.back();
}

void Panel::load(const PanelFile& file, const PanelWindow& window,
                 const std::vector<std::filesystem::path>& module_folders) {
    if (window.bitmap) background_ = read_window_bitmap(file, window);
    background_colour_ = window.background_colour;
    width_ = window.width;
    height_ = window.height;
    for (const auto& line : window.gauges) place(find_module(file, line, module_folders), line.x, line.y, line.width, line.key);
}

void Panel::set_size(int width, int height) {
    width_ = width;
    height_ = height;
    // Clearing composed_ makes the next compose_changes compose the whole canvas at the new size.
    composed_ = nullptr;
}

void Panel::start() {
    // Guarded so that cycle, draw, draw_changes and click can each call start every time.
    if (started_) return;
    started_ = true;
    for (auto& placed : gauges_) {
        Gauge& gauge = *placed.gauge;
        gauge.module().module_start();
        gauge.query();
        gauge.install(0);
        gauge.initialize();
        GaugeSize size = gauge_size(gauge);
        // A gauge with no background bitmap reports 0 x 0; it gets a 1 x 1 frame so the scale from
        // frame to drawn size never divides by zero.
        if (size.width <= 0 || size.height <= 0) size = {1, 1};
        DrawnSize drawn =
            drawn_size(size.width, size.height, placed.width > 0 ? std::optional(placed.width) : std::nullopt);
        placed.width = drawn.width;
        placed.height = drawn.height;
        placed.frame = std::make_unique<Canvas>(size.width, size.height);
    }
}

void Panel::cycle_gauge(PlacedGauge& placed) {
    placed.gauge->update();
    placed.gauge->generate(0);
    placed.gauge->draw();
}

void Panel::cycle() {
    start();
    for (auto& placed : gauges_) cycle_gauge(placed);
}

namespace {
Placement placement_of(const PlacedGauge& placed) {
    return {placed.x, placed.y, placed.width, placed.height, placed.frame->width(), placed.frame->height()};
}
}  // namespace

void Panel::draw_gauge(PlacedGauge& placed) {
    placed.picture.draw(*placed.gauge, *placed.frame);
    // The gauge's changed rectangles are in its own frame pixels; on_panel maps each through the
    // placement, which also carries the frame size, into panel pixels and queues it.
    for (const Rect& area : placed.changed()) pending_.push_back(on_panel(placement_of(placed), area));
}

// The background colour, the background bitmap over it, then every gauge's
// picture in the order placed, black pixels transparent.
void Panel::compose_area(Canvas& canvas, const Rect& area) const {
    canvas.fill_rect(area.x, area.y, area.width, area.height, background_colour_);
    if (background_) {
        // Only the part of the area that the bitmap covers is copied. For example, an area 100
        // wide over a bitmap 80 wide copies 80 columns, leaving the fill colour in the rest.
        Rect bitmap = area.intersect({0, 0, background_->width, background_->height});
        for (int y = bitmap.y; y < bitmap.bottom(); ++y)
            std::memcpy(canvas.row(y) + bitmap.x,
                        &background_->pixels[static_cast<std::size_t>(y) * background_->width + bitmap.x],
                        sizeof(std::uint32_t) * bitmap.width);
    }
    for (const auto& placed : gauges_)
        if (placed.frame) canvas.draw_canvas(*placed.frame, placed.x, placed.y, placed.width, placed.height, area);
}

void Panel::compose(Canvas& canvas) const {
    // Pending GDI drawing must finish before compose_area writes pixels directly.
    GdiFlush();
    compose_area(canvas, canvas.bounds());
}

// Composes the canvas whole and keeps the panel's picture on it from now on.
void Panel::keep_whole(Canvas& canvas) {
    compose(canvas);
    composed_ = &canvas;
    composed_size_ = canvas.bounds();
    pending_.clear();
    // A whole compose reports the whole canvas as the one changed rectangle.
    changed_.assign(1, canvas.bounds());
}

void Panel::compose_changes(Canvas& canvas) {
    // A different canvas, or the same one at another size, such as 640 x 480 after 800 x 600,
    // cannot be patched and is composed whole.
    if (composed_ != &canvas || composed_size_ != canvas.bounds()) {
        keep_whole(canvas);
        return;
    }
    GdiFlush();
    changed_.clear();
    for (const Rect& area : pending_) {
        // Rectangles outside the canvas are clipped, and any left empty are dropped.
        Rect inside = area.intersect(canvas.bounds());
        if (!inside.empty()) changed_.push_back(inside);
    }
    pending_.clear();
    join_overlapping(changed_);
    // Each rectangle left after join_overlapping is composed once, from the background up.
    for (const Rect& area : changed_) compose_area(canvas, area);
}

void Panel::draw(Canvas& canvas) {
    start();
    for (auto& placed : gauges_) draw_gauge(placed);
    keep_whole(canvas);
}

void Panel::draw_changes(Canvas& canvas) {
    start();
    for (auto& placed : gauges_) draw_gauge(placed);
    compose_changes(canvas);
}

std::vector<AreaNote> Panel::draw_areas(Canvas& canvas) const {
    std::vector<AreaNote> notes;
    for (const auto& placed : gauges_) {
        if (!placed.frame) continue;
        // The frame's own pixels are scaled to its drawn width. For example, a frame 200 wide
        // drawn 100 wide gives 0.5.
        double scale = static_cast<double>(placed.width) / placed.frame->width();
        auto more = render_mouse_areas(*placed.gauge, canvas, placed.x, placed.y, scale,
                                       static_cast<int>(notes.size()) + 1);
        notes.insert(notes.end(), more.begin(), more.end());
    }
    return notes;
}

void Panel::stop() {
    if (!started_) return;
    started_ = false;
    for (auto& placed : gauges_) {
        placed.gauge->kill();
        placed.gauge->module().module_stop();
    }
}

bool Panel::click(int x, int y) {
    start();
    // Walks from the last placed gauge, which is drawn on top, and falls through to the gauges
    // under it when the host does not take the click.
    for (auto it = gauges_.rbegin(); it != gauges_.rend(); ++it) {
        PlacedGauge& placed = *it;
        Placement placement = placement_of(placed);
        if (!placement.holds(x, y)) continue;
        // The point is converted from panel pixels into the gauge's own pixels.
        if (host_.click(*placed.gauge, placement.source_x(x), placement.source_y(y))) return true;
    }
    return false;
}

int Panel::width() const {
    // A size from set_size or the panel window wins. Otherwise it is the furthest right edge of
    // the background and the gauges, at least 1. For example, a background 300 wide and a gauge at
    // x 250 drawn 100 wide give 350.
    if (width_) return *width_;
    int right = background_ ? background_->width : 1;
    for (const auto& placed : gauges_) right = std::max(right, placed.x + placed.width);
    return right;
}

int Panel::height() const {
    if (height_) return *height_;
    int bottom = background_ ? background_->height : 1;
    for (const auto& placed : gauges_) bottom = std::max(bottom, placed.y + placed.height);
    return bottom;
}

}  // namespace host
