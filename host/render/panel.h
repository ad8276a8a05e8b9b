// Gauges placed on one panel, driven together: each gauge keeps its own
// mouse areas at its place, clicks and settings apply to the panel as a
// whole, and the panel's picture is its background with every gauge drawn
// over it in the order placed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "background.h"
#include "bitmap.h"
#include "canvas.h"
#include "panel_file.h"
#include "panel_host.h"
#include "placement.h"
#include "renderer.h"

namespace host {

struct PlacedGauge {
    Gauge* gauge = nullptr;
    std::string label;  // "gauge00" or the module file name
    int x = 0;
    int y = 0;
    int width = 0;   // as drawn on the panel
    int height = 0;
    std::unique_ptr<Canvas> frame;  // the gauge's own picture
    GaugePicture picture;           // keeps `frame` up to date between frames

    // The rectangles of the gauge's own picture that its last draw changed,
    // in the gauge's pixels (before any scaling to `width`).
    const std::vector<Rect>& changed() const { return picture.changed(); }
};

class Panel {
public:
    explicit Panel(PanelHost& host) : host_(host) {}
    ~Panel();

    // Loads the module (a private copy of its own for each placement, so
    // that the same module may be placed more than once) and places its
    // gauge; throws ModuleRejected.
    PlacedGauge& place(const std::filesystem::path& module, int x, int y, std::optional<int> width = {},
                       std::string label = {});
    // One window of a panel file, each module from the first of the
    // folders that holds it. Throws PanelFileError or ModuleRejected.
    void load(const PanelFile& file, const PanelWindow& window, const std::vector<std::filesystem::path>& module_folders);
    void load(const PanelFile& file, const PanelWindow& window, const std::filesystem::path& module_folder) {
        load(file, window, std::vector{module_folder});
    }

    void set_background(std::uint32_t colour) {
        background_colour_ = colour;
        composed_ = nullptr;
    }
    void set_size(int width, int height);

    // Starts every module and installs and initializes its gauge; the
    // gauges' sizes are known from here on.
    void start();
    // One update and draw cycle of every gauge.
    void cycle();
    // Draws every gauge's picture and the panel's, all of it.
    void draw(Canvas& canvas);
    // Brings `canvas` up to date: each gauge redraws what changed in it
    // since its last draw, and only those rectangles of the panel are
    // composed again. The canvas must still hold the picture that the last
    // draw or draw_changes left in it; another canvas is drawn whole.
    void draw_changes(Canvas& canvas);
    // The rectangles of the panel's picture that the last draw,
    // draw_changes or compose_changes changed, in panel pixels: the whole
    // panel when it was drawn whole, none when nothing changed. They may
    // overlap; every pixel that changed lies in one of them.
    const std::vector<Rect>& changed() const { return changed_; }
    // Mouse areas over the panel's picture; their legend lines.
    std::vector<AreaNote> draw_areas(Canvas& canvas) const;
    // Kills every gauge and stops its module (also done on destruction).
    void stop();

    // A click on the panel: the last placed gauge under the point whose
    // mouse area holds it takes it. False when none does.
    bool click(int x, int y);

    int width() const;
    int height() const;
    std::vector<PlacedGauge>& gauges() { return gauges_; }
    PanelHost& host() { return host_; }

    // One gauge's cycle, and bringing its own picture up to date, for timing
    // them alone; what a draw changes waits for the next compose.
    void cycle_gauge(PlacedGauge& placed);
    void draw_gauge(PlacedGauge& placed);
    // The whole panel's picture from the gauges' pictures, onto any canvas.
    void compose(Canvas& canvas) const;
    // Only the rectangles that the gauges' draws changed since the last
    // draw, draw_changes or compose_changes, onto the canvas these drew into
    // (another canvas is composed whole, and kept up to date from then on).
    void compose_changes(Canvas& canvas);

private:
    PanelHost& host_;
    std::vector<PlacedGauge> gauges_;
    std::uint32_t background_colour_ = 0;
    std::optional<ImageRecord> background_;
    std::optional<int> width_, height_;
    bool started_ = false;
    // The canvas the panel's picture is kept on, and what changed in it last;
    // the gauges' changes not yet composed onto it, in panel pixels.
    const Canvas* composed_ = nullptr;
    Rect composed_size_;
    std::vector<Rect> changed_;
    std::vector<Rect> pending_;

    void compose_area(Canvas& canvas, const Rect& area) const;
    void keep_whole(Canvas& canvas);
};

}  // namespace host
