/*
 * Builds the live panel from either module files or one panel file, each gauge in a slot of its
 * window, with the module copies kept in a temporary folder of its own. The constructor opens
 * every gauge process, waits for them to start, then sizes and composes each window and publishes
 * the first snapshot under snapshot_mutex_. start() runs the cycles on a thread of their own. The
 * destructor stops and joins that thread before it drops the gauge links and removes the folder.
 */
#include "live_panel.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <utility>
#include <boost/beast/core/detail/base64.hpp>

#include "background.h"
#include "gauges_folder.h"
#include "png_writer.h"
#include "simulation.h"

#include "live_panel_shared.h"

namespace host::live {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Setting up.
// ---------------------------------------------------------------------------
LivePanel::LivePanel(const LiveOptions& options) : options_(options) {
    if (options.sources.empty()) throw std::runtime_error("name a panel file or one or more module files");
    std::error_code error;
    // The counter gives each panel in the process its own folder, named by process id and count,
    // such as "panelhost-live-4120-2". Errors from the folder calls stay in `error` and are not
    // thrown.
    static int panels = 0;
    copies_ = std::filesystem::temp_directory_path(error) /
              ("panelhost-live-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++panels));
    std::filesystem::create_directories(copies_, error);

    // A slot's id is its index in slots_. The module's write time and size are recorded as they
    // are now.
    auto add_slot = [&](int window, const PanelGaugeLine& line, const std::filesystem::path& module) {
        auto slot = std::make_unique<Slot>();
        slot->id = static_cast<int>(slots_.size());
        slot->window = window;
        slot->key = line.key;
        slot->module = module;
        slot->module_name = module.filename().string();
        slot->x = line.x;
        slot->y = line.y;
        slot->width = line.width;
        slot->stamp = std::filesystem::last_write_time(module, error);
        slot->size = std::filesystem::file_size(module, error);
        slots_.push_back(std::move(slot));
    };
    // Module mode needs every source to be a module file. Any mix falls to the panel branch, which
    // takes exactly one source.
    bool module_files = std::all_of(options.sources.begin(), options.sources.end(),
                                    [](const std::string& source) { return is_module_file(std::filesystem::u8path(source)); });
    if (module_files) {
        // Each module file is a window of its own, holding its gauge.
        for (const auto& source : options.sources) {
            std::filesystem::path module = std::filesystem::u8path(source);
            if (!std::filesystem::is_regular_file(module)) throw std::runtime_error(source + ": no such module file");
            Window window;
            window.file.number = static_cast<int>(windows_.size());
            // Numbers below 10 are padded, so window 3 is "Window03" and window 12 is "Window12".
            window.file.name = "Window" + std::string(window.file.number < 10 ? "0" : "") +
                               std::to_string(window.file.number);
            window.file.ident = module.stem().string();
            window.file.background_colour = 0x202428;
            windows_.push_back(std::move(window));
            add_slot(windows_.back().file.number, {"gauge00", module.stem().string(), 0, 0, {}, 0}, module);
        }
    } else {
        if (options.sources.size() != 1) throw std::runtime_error("name one panel file, or module files only");
        std::filesystem::path path = std::filesystem::u8path(options.sources[0]);
        PanelFile file = read_panel_file(path);
        // The --gauges folder is used when given; otherwise the folder beside the panel file.
        std::filesystem::path folder = options.gauges ? *options.gauges : gauges_folder_beside(path);
        for (const auto& each : file.windows) {
            Window window;
            window.file = each;
            if (each.bitmap) window.bitmap = read_bitmap_file(*each.bitmap);
            windows_.push_back(std::move(window));
            for (const auto& line : each.gauges) {
                std::filesystem::path module = folder / (line.module + ".gau");
                if (!std::filesystem::is_regular_file(module))
                    throw PanelFileError(file.path.string() + ":" + std::to_string(line.line) + ": " + line.key +
                                         ": no " + module.filename().string() + " in " + folder.string());
                add_slot(each.number, line, module);
            }
        }
    }
    // Every gauge process starts at once; the panel waits for them all.
    for (auto& slot : slots_) open(*slot, "start");
    auto deadline = Clock::now() + open_wait;
    for (auto& slot : slots_) {
        while (slot->state == SlotState::starting) {
            // A slot whose link is gone, or that is still starting past the deadline, is treated
            // as died during "live.open".
            if (!slot->link || Clock::now() > deadline) {
                died(*slot, "live.open");
                break;
            }
            collect(*slot, Clock::now() + std::chrono::milliseconds(200));
        }
    }
    // A window is at least 1×1 and grows to its bitmap and to every gauge's right and bottom edge.
    // A bitmap of 300×200 with a gauge at x 250 drawing 100 wide gives 350×200. A width or height
    // in the panel file overrides this.
    for (auto& window : windows_) {
        int width = 1, height = 1;
        if (window.bitmap) {
            width = window.bitmap->width;
            height = window.bitmap->height;
        }
        for (const auto& slot : slots_) {
            if (slot->window != window.file.number) continue;
            width = std::max(width, slot->x + slot->drawn_width);
            height = std::max(height, slot->y + slot->drawn_height);
        }
        window.width = window.file.width.value_or(width);
        window.height = window.file.height.value_or(height);
        window.picture.width = window.width;
        window.picture.height = window.height;
        // Pixels start at zero, black, before the whole window is composed.
        window.picture.pixels.assign(static_cast<std::size_t>(window.width) * window.height, 0);
        compose(window, 0, 0, window.width - 1, window.height - 1);
    }
    std::lock_guard lock(snapshot_mutex_);
    state_ = build_state();
    for (const auto& window : windows_) pictures_.push_back(std::make_shared<Picture>(window.picture));
}

// The cycle thread is joined first, so no cycle touches a slot while its link is dropped. The
// folder is removed last, with errors ignored.
LivePanel::~LivePanel() {
    stop();
    for (auto& slot : slots_) slot->link.reset();
    std::error_code ignored;
    std::filesystem::remove_all(copies_, ignored);
}

void LivePanel::set_listener(Listener listener) { listener_ = std::move(listener); }

void LivePanel::start() {
    thread_ = std::thread([this] { run(); });
}

void LivePanel::stop() {
    stopped_ = true;
    // Joins only a started thread, so stop() without start(), or called twice, just sets the flag.
    if (thread_.joinable()) thread_.join();
}

}  // namespace host::live
