// soak: many full cycles of every gauge and many clicks on each of its
// areas, in one process, with what the process holds (GDI objects, handles,
// private memory) measured before and after: a gauge or a host that leaks
// a little on every call shows here.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "command_line.h"
#include "commands.h"
#include "panel.h"
#include "process_figures.h"
#include "module_lookup.h"
#include "scene.h"

namespace host::cli {

namespace {

// What a figure may grow by, from the end of the first cycle and click
// round (which fills the caches of Windows and of the host) to the end.
constexpr std::int64_t gdi_bound = 0;
constexpr std::int64_t handle_bound = 0;
constexpr std::int64_t memory_bound = 1 << 20;

// A point of area `index` that no earlier area of the list holds (the
// first area holding a point takes the click), or nothing.
std::optional<Click> point_of_area(const Gauge& gauge, std::size_t index) {
    const MouseRect* list = gauge.mouse_list();
    const MouseRect& area = list[index];
    for (int y = area.area_y; y < area.area_y + area.area_height; ++y) {
        for (int x = area.area_x; x < area.area_x + area.area_width; ++x) {
            bool taken = false;
            for (std::size_t i = 0; i < index && !taken; ++i)
                taken = list[i].rect_kind == mouse_area && x >= list[i].area_x && y >= list[i].area_y &&
                        x < list[i].area_x + list[i].area_width && y < list[i].area_y + list[i].area_height;
            if (!taken) return Click{x, y};
        }
    }
    return std::nullopt;
}

std::string figure(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
}

struct Row {
    const char* name;
    std::optional<std::int64_t> ProcessFigures::*field;
    std::int64_t bound;
};

}  // namespace

int soak_command(const Options& options, std::ostream& out, std::ostream& err) {
    int cycles = options.cycles.value_or(1000);
    int clicks = options.click_count.value_or(1000);

    ProcessMeter meter;
    ProcessFigures before = meter.now();
    PanelHost host;
    Panel panel(host);
    if (options.operands.size() == 1 && !is_module_file(options.operands[0])) {
        std::filesystem::path path = options.operands[0];
        PanelFile file = read_panel_file(path);
        panel.load(file, options.window ? file.window(*options.window) : file.windows.front(),
                   module_folders(path, options.gauges));
    } else {
        for (const auto& operand : options.operands) {
            if (!is_module_file(operand)) throw UsageError("name one panel file, or module files only");
            panel.place(operand, 0, 0);
        }
    }
    for (const auto& setting : options.settings) apply_setting(host, setting);

    std::size_t faults = 0;
    auto settle = [&] {
        for (const auto& error : host.errors()) {
            if (faults < 20) err << "host: " << error << "\n";
            ++faults;
        }
        host.clear_errors();
        host.clear_trace();
        host.simulation().clear();
    };
    panel.start();
    Canvas canvas(panel.width(), panel.height());
    auto full_cycle = [&] {
        panel.start();
        panel.cycle();
        panel.draw(canvas);
        panel.stop();
        settle();
    };
    // Every area of every gauge, with the point that reaches it.
    struct Target {
        PlacedGauge* placed;
        std::size_t area;
        Click point;
    };
    std::vector<Target> targets;
    for (auto& placed : panel.gauges()) {
        const Gauge& gauge = *placed.gauge;
        for (std::size_t i = 0; i < gauge.mouse_records(); ++i) {
            if (gauge.mouse_list()[i].rect_kind != mouse_area) continue;
            if (auto point = point_of_area(gauge, i))
                targets.push_back({&placed, i, *point});
            else
                err << "note: " << placed.label << " area " << i << " lies under earlier areas: no click reaches it\n";
        }
    }
    panel.stop();
    settle();
    auto click_round = [&](int count) {
        panel.start();
        for (const auto& target : targets) {
            for (int i = 0; i < count; ++i) {
                if (!host.click(*target.placed->gauge, target.point.x, target.point.y))
                    host.fail(target.placed->label + ": area " + std::to_string(target.area) +
                              " took no click at " + std::to_string(target.point.x) + "," +
                              std::to_string(target.point.y));
                panel.cycle_gauge(*target.placed);
                panel.draw_gauge(*target.placed);
                // The panel's picture too, as a frame has it: the changes
                // a draw leaves for the next compose pile up otherwise, and
                // the soak would measure the pile, not the gauges.
                panel.compose_changes(canvas);
                settle();
            }
        }
        panel.stop();
        settle();
    };

    full_cycle();
    click_round(1);
    ProcessFigures warm = meter.now();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < cycles; ++i) full_cycle();
    click_round(clicks);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ProcessFigures end = meter.now();

    char line[240];
    std::snprintf(line, sizeof line, "soak: %zu gauge(s), %d full cycles each, %d clicks on each of %zu areas, %.1f s\n",
                  panel.gauges().size(), cycles, clicks, targets.size(), seconds);
    out << line;
    std::snprintf(line, sizeof line, "%-26s %14s %14s %14s %12s %10s\n", "", "before loading", "first round",
                  "end", "growth", "bound");
    out << line;
    const Row rows[] = {
        {"GDI objects", &ProcessFigures::gdi_objects, gdi_bound},
        {"handles", &ProcessFigures::handles, handle_bound},
        {"private bytes", &ProcessFigures::private_bytes, memory_bound},
    };
    bool grew = false;
    auto print_row = [&](const char* name, std::optional<std::int64_t> a, std::optional<std::int64_t> b,
                         std::optional<std::int64_t> c, std::int64_t bound) {
        std::string growth = b && c ? (*c - *b >= 0 ? "+" : "") + std::to_string(*c - *b) : "-";
        bool over = b && c && *c - *b > bound;
        grew = grew || over;
        std::snprintf(line, sizeof line, "%-26s %14s %14s %14s %12s %10s%s\n", name, figure(a).c_str(),
                      figure(b).c_str(), figure(c).c_str(), growth.c_str(), ("+" + std::to_string(bound)).c_str(),
                      over ? "  GREW" : "");
        out << line;
    };
    for (const auto& row : rows) print_row(row.name, before.*row.field, warm.*row.field, end.*row.field, row.bound);
    print_row("committed private bytes", before.committed_private_bytes, warm.committed_private_bytes,
              end.committed_private_bytes, memory_bound);
    out << "GDI objects: " << meter.gdi_source() << "\n"
        << "handles: " << meter.handle_source() << "\n"
        << "private bytes: " << meter.private_source() << "\n"
        << "committed private bytes: " << ProcessMeter::committed_source() << "\n";
    if (faults) err << "soak: " << faults << " fault(s) of modules while soaking\n";
    out << (grew ? "result: a figure grew beyond its bound\n"
                 : faults ? "result: flat, but modules faulted\n"
                          : "result: flat\n");
    return grew || faults ? exit_faults : exit_done;
}

}  // namespace host::cli
