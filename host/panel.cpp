/*
 * Lays out gauges from loaded modules on a panel, runs their lifecycle and paints them over a
 * background. place and load add PlacedGauge entries. start runs module_start, query, install and
 * initialize once per gauge and sizes its frame, and stop undoes this with kill and module_stop.
 * cycle and draw start the panel if needed, then step each gauge or render it into its own frame,
 * which compose scales onto the shared canvas; click maps panel coordinates back into a gauge's
 * own pixels.
 */
#include "panel.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "renderer.h"

namespace host {

// Reads the whole file into memory, checks the BM file header and hands the bytes after
// BITMAPFILEHEADER to parse_dib; every failure becomes a PanelFileError naming the path.
ImageRecord read_bitmap_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PanelFileError(path.string() + ": cannot read the background bitmap");
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::string data = bytes.str();
    if (data.size() < sizeof(BITMAPFILEHEADER) || data[0] != 'B' || data[1] != 'M')
        throw PanelFileError(path.string() + ": not a .bmp file");
    std::string error;
    auto image = parse_dib(reinterpret_cast<const std::uint8_t*>(data.data()) + sizeof(BITMAPFILEHEADER),
                           data.size() - sizeof(BITMAPFILEHEADER), error);
    if (!image) throw PanelFileError(path.string() + ": the bitmap " + error);
    return std::move(*image);
}

Panel::~Panel() { stop(); }

PlacedGauge& Panel::place(const std::filesystem::path& module_path, int x, int y, std::optional<int> width,
                          std::string label) {
    Module& module = host_.load(module_path, true);
    PlacedGauge placed;
    // placed.gauge points at the gauge of the module that host_.load returns by reference.
    placed.gauge = &module.gauge();
    placed.label = label.empty() ? module.file_name() : label;
    placed.x = x;
    placed.y = y;
    // A width of 0 means none was given; start then takes the gauge's own size.
    placed.width = width.value_or(0);
    gauges_.push_back(std::move(placed));
    return gauges_.back();
}

void Panel::load(const PanelFile& file, const PanelWindow& window, const std::filesystem::path& gauges_folder) {
    // The background is replaced only when the window names a bitmap; colour and size are always
    // taken from the window.
    if (window.bitmap) background_ = read_bitmap_file(*window.bitmap);
    background_colour_ = window.background_colour;
    width_ = window.width;
    height_ = window.height;
    for (const auto& line : window.gauges) {
        std::filesystem::path module = gauges_folder / (line.module + ".gau");
        // Each gauge line must name an existing .gau file in gauges_folder; the error gives the
        // panel file, the line and the gauge key.
        if (!std::filesystem::is_regular_file(module))
            throw PanelFileError(file.path.string() + ":" + std::to_string(line.line) + ": " + line.key + ": no " +
                                 module.filename().string() + " in " + gauges_folder.string());
        place(module, line.x, line.y, line.width, line.key);
    }
}

void Panel::set_size(int width, int height) {
    width_ = width;
    height_ = height;
}

void Panel::start() {
    // started_ makes start run once; cycle, draw and click call it every time.
    if (started_) return;
    started_ = true;
    for (auto& placed : gauges_) {
        Gauge& gauge = *placed.gauge;
        gauge.module().module_start();
        gauge.query();
        gauge.install(0);
        gauge.initialize();
        GaugeSize size = gauge_size(gauge);
        // A gauge that reports no usable size is treated as 1 by 1, so the aspect division below
        // never divides by zero.
        if (size.width <= 0 || size.height <= 0) size = {1, 1};
        if (placed.width > 0) {
            // A given width keeps the gauge's aspect: a 100 by 50 gauge placed 200 wide gets
            // height lround(50 * 200 / 100) = 100, and never less than 1.
            placed.height = std::max(1, static_cast<int>(std::lround(static_cast<double>(size.height) * placed.width /
                                                                     size.width)));
        } else {
            placed.width = size.width;
            placed.height = size.height;
        }
        // The frame is always the gauge's own size; scaling to the placed size happens only in
        // compose.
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

void Panel::draw_gauge(PlacedGauge& placed) {
    // The frame is cleared to 0 each time, so nothing from the previous frame shows through.
    placed.frame->fill(0);
    render_gauge(*placed.gauge, *placed.frame);
}

void Panel::compose(Canvas& canvas) const {
    canvas.fill(background_colour_);
    if (background_) {
        GdiFlush();
        for (int y = 0; y < std::min(background_->height, canvas.height()); ++y)
            for (int x = 0; x < std::min(background_->width, canvas.width()); ++x)
                canvas.set(x, y, background_->at(x, y));
    }
    // Gauges are drawn in placement order, so later ones lie on top; click walks them the other
    // way.
    for (const auto& placed : gauges_)
        if (placed.frame) canvas.draw_canvas(*placed.frame, placed.x, placed.y, placed.width, placed.height);
}

void Panel::draw(Canvas& canvas) {
    start();
    for (auto& placed : gauges_) draw_gauge(placed);
    compose(canvas);
}

std::vector<AreaNote> Panel::draw_areas(Canvas& canvas) const {
    std::vector<AreaNote> notes;
    for (const auto& placed : gauges_) {
        if (!placed.frame) continue;
        // scale is the placed width over the frame width, e.g. 200 over 100 gives 2;
        // render_mouse_areas gets the next note number, so numbering runs on across gauges.
        double scale = static_cast<double>(placed.width) / placed.frame->width();
        auto more = render_mouse_areas(*placed.gauge, canvas, placed.x, placed.y, scale,
                                       static_cast<int>(notes.size()) + 1);
        notes.insert(notes.end(), more.begin(), more.end());
    }
    return notes;
}

void Panel::stop() {
    // Only a started panel is stopped, so the destructor does nothing for a panel that never
    // started.
    if (!started_) return;
    started_ = false;
    for (auto& placed : gauges_) {
        placed.gauge->kill();
        placed.gauge->module().module_stop();
    }
}

bool Panel::click(int x, int y) {
    start();
    // The topmost gauge is tried first; a gauge whose host_.click returns false passes the click
    // to the ones beneath.
    for (auto it = gauges_.rbegin(); it != gauges_.rend(); ++it) {
        PlacedGauge& placed = *it;
        if (x < placed.x || y < placed.y || x >= placed.x + placed.width || y >= placed.y + placed.height) continue;
        // Back to the gauge's own pixels where it is drawn scaled.
        int gx = static_cast<int>(static_cast<long long>(x - placed.x) * placed.frame->width() / placed.width);
        int gy = static_cast<int>(static_cast<long long>(y - placed.y) * placed.frame->height() / placed.height);
        if (host_.click(*placed.gauge, gx, gy)) return true;
    }
    return false;
}

int Panel::width() const {
    // Without a window size, the panel spans the background (or 1) and every gauge's right edge.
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
