// bench: the panel's frame, timed per gauge and for the whole panel, beside
// one plain copy of the panel's frame buffer measured in the same run; and
// the render command from its start to the PNG written.
//
// Two kinds of frame are timed. In an all-changing frame every needle moves,
// every digit window and knob of the radios changes and the ADF lamp
// toggles; in an idle frame no variable has changed since the frame before.
// Each run times N frames of each kind; a figure is the median over the runs
// of each run's median frame, with its spread (the slowest run's figure less
// the fastest's).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "json.h"
#include "png_writer.h"
#include "scene.h"

namespace host::cli {

namespace {

class Clock {
public:
    Clock() { QueryPerformanceFrequency(&frequency_); }
    long long now() const {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return count.QuadPart;
    }
    double microseconds(long long ticks) const { return ticks * 1e6 / static_cast<double>(frequency_.QuadPart); }

private:
    LARGE_INTEGER frequency_;
};

// The median of some values (0 for none).
double median_of(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// One figure over the runs: each run's median time per frame, in µs.
struct Figure {
    std::vector<double> runs;

    double median() const { return median_of(runs); }
    double spread() const {
        if (runs.empty()) return 0.0;
        auto [low, high] = std::minmax_element(runs.begin(), runs.end());
        return *high - *low;
    }
};

// One quantity's time in each frame of a run, turned into the figure's entry
// for the run at its end: the median frame, which a frame the machine took
// away from the bench for a while does not move.
struct Tally {
    std::vector<long long> frames;  // ticks
    Figure figure;
    void add(long long ticks) { frames.push_back(ticks); }
    void close(const Clock& clock) {
        std::vector<double> times;
        for (long long ticks : frames) times.push_back(clock.microseconds(ticks));
        figure.runs.push_back(median_of(times));
        frames.clear();
    }
};

enum FrameKind { all_changing, idle, frame_kinds };
const char* const kind_keys[frame_kinds] = {"all_changing", "idle"};

struct GaugeTimes {
    Tally routines[frame_kinds];
    Tally picture[frame_kinds];
    Tally whole[frame_kinds];
};

// The variables of an all-changing frame: every one differs from the frame
// before. Radio words one decimal digit per nibble, each nibble stepping.
void set_all_changing(VariableStore& variables, int frame) {
    unsigned digit = static_cast<unsigned>(frame) % 10;
    auto nibble = [&](unsigned offset, unsigned place) { return ((digit + offset) % 10) << (4 * place); };
    variables.set_number(token_airspeed, 20.0 + (frame * 37) % 220);
    variables.set_number(token_radiator_temperature, -300.0 + (frame * 53) % 1400);
    variables.set_word(token_adf_inner_word, nibble(0, 2) | nibble(3, 1) | nibble(7, 0));
    variables.set_word(token_adf_outer_word, (static_cast<unsigned>(frame) & 1) << 8 | nibble(5, 0));
    variables.set_word(token_com_word, nibble(1, 3) | nibble(2, 2) | nibble(4, 1) | nibble(6, 0));
    variables.set_number(token_adf_lamp, frame & 1);
}

Json figure_json(const Figure& figure, double copy) {
    Json object;
    object["median_us"] = figure.median();
    object["spread_us"] = figure.spread();
    object["ratio"] = copy > 0 ? figure.median() / copy : 0.0;
    return object;
}

std::string row(const std::string& name, const Figure (&figures)[frame_kinds], double copy) {
    char line[200];
    std::snprintf(line, sizeof line, "%-28s", name.c_str());
    std::string text = line;
    for (const Figure& figure : figures) {
        std::snprintf(line, sizeof line, " %11.2f %9.2f %8.2f", figure.median(), figure.spread(),
                      copy > 0 ? figure.median() / copy : 0.0);
        text += line;
    }
    return text + "\n";
}

int bench_render(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.operands.size() != 1) throw UsageError("name one panel file or module file");
    if (!options.output) throw UsageError("--render writes the picture: name it with -o OUT.png");
    Options command = options;
    command.json = false;

    Clock clock;
    Figure whole, load, cycles, picture, png, unload;
    int status = exit_done;
    for (int run = 0; run < options.runs; ++run) {
        // The command itself, as panelhost runs it.
        std::ostringstream quiet_out, quiet_err;
        long long start = clock.now();
        status = render_command(command, quiet_out, quiet_err);
        whole.runs.push_back(clock.microseconds(clock.now() - start));
        if (status != exit_done) {
            err << quiet_err.str();
            return status;
        }
        // The same steps, each timed.
        long long t0 = clock.now();
        auto scene = std::make_unique<Scene>(options.operands[0], options);
        long long t1 = clock.now();
        scene->run(options);
        long long t2 = clock.now();
        auto drawn = scene->picture(options.areas);
        long long t3 = clock.now();
        std::string error;
        if (!write_png(*drawn, *options.output, error)) throw FileError(error);
        long long t4 = clock.now();
        scene.reset();
        long long t5 = clock.now();
        load.runs.push_back(clock.microseconds(t1 - t0));
        cycles.runs.push_back(clock.microseconds(t2 - t1));
        picture.runs.push_back(clock.microseconds(t3 - t2));
        png.runs.push_back(clock.microseconds(t4 - t3));
        unload.runs.push_back(clock.microseconds(t5 - t4));
    }
    struct Part {
        const char* key;
        const char* name;
        const Figure& figure;
    };
    const Part parts[] = {{"command", "the whole render command", whole},
                          {"load", "  load, check and install", load},
                          {"cycles", "  settings, clicks and cycles", cycles},
                          {"picture", "  the picture", picture},
                          {"png", "  encode and write the PNG", png},
                          {"unload", "  kill, stop and unload", unload}};
    if (options.json) {
        Json result;
        result["render"] = options.operands[0];
        result["runs"] = options.runs;
        for (const auto& part : parts) {
            Json figure;
            figure["median_us"] = part.figure.median();
            figure["spread_us"] = part.figure.spread();
            result[part.key] = figure;
        }
        out << result.dump() << "\n";
        return status;
    }
    out << "render " << options.operands[0] << " -o " << *options.output << ", " << options.runs
        << " runs; the median and spread (slowest less fastest) of the runs\n";
    char line[200];
    std::snprintf(line, sizeof line, "%-32s %12s %12s\n", "", "us", "spread");
    out << line;
    for (const auto& part : parts) {
        std::snprintf(line, sizeof line, "%-32s %12.0f %12.0f\n", part.name, part.figure.median(), part.figure.spread());
        out << line;
    }
    return status;
}

}  // namespace

int bench_command(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.render) return bench_render(options, out, err);
    if (options.output || options.areas) throw UsageError("-o and --areas are for bench --render");
    if (options.operands.size() != 1) throw UsageError("name one panel file or module file");
    if (!options.clicks.empty()) throw UsageError("bench takes no --click: every frame is the same cycle");
    int frames = options.frames_given ? options.frames : 100;
    Options setup = options;
    setup.frames = 1;
    Scene scene(options.operands[0], setup);
    scene.run(setup);
    Panel& panel = scene.panel();
    VariableStore& variables = scene.host().variables();
    Canvas canvas(panel.width(), panel.height());
    panel.draw(canvas);
    std::vector<std::uint32_t> copy(static_cast<std::size_t>(canvas.width()) * canvas.height());
    std::size_t bytes = copy.size() * sizeof(std::uint32_t);

    // Timed as the live panel runs: no trace kept, the flight record noted.
    scene.host().keep_trace(false);
    Clock clock;
    std::vector<PlacedGauge>& gauges = panel.gauges();
    std::vector<GaugeTimes> per_gauge(gauges.size());
    Tally whole[frame_kinds], compose[frame_kinds], copying;
    // The panel pixels composed again, summed over the changed rectangles.
    long long changed_pixels[frame_kinds] = {};
    // Each gauge's start, routines done and picture done, in one frame.
    std::vector<long long> marks(3 * gauges.size());
    int frame_number = 0;
    for (int run = 0; run < options.runs; ++run) {
        for (int kind = 0; kind < frame_kinds; ++kind) {
            // The whole panel's frames, timed from start to end only: the
            // clock is read 2 + 3 per gauge times in a frame timed by
            // parts, and in the emulated machine each read costs a few µs.
            for (int frame = 0; frame < frames; ++frame) {
                if (kind == all_changing) set_all_changing(variables, ++frame_number);
                long long start = clock.now();
                for (auto& placed : gauges) {
                    panel.cycle_gauge(placed);
                    panel.draw_gauge(placed);
                }
                panel.compose_changes(canvas);
                long long end = clock.now();
                whole[kind].add(end - start);
                for (const Rect& area : panel.changed())
                    changed_pixels[kind] += static_cast<long long>(area.width) * area.height;
                long long copy_start = clock.now();
                std::memcpy(copy.data(), canvas.pixels(), bytes);
                copying.add(clock.now() - copy_start);
                // Keeps the copy from being left out.
                if (copy[static_cast<std::size_t>(frame) % copy.size()] == 0x12345678) out << "";
            }
            // The same kind of frames again, timed by parts.
            for (int frame = 0; frame < frames; ++frame) {
                if (kind == all_changing) set_all_changing(variables, ++frame_number);
                for (std::size_t i = 0; i < gauges.size(); ++i) {
                    marks[3 * i] = clock.now();
                    panel.cycle_gauge(gauges[i]);
                    marks[3 * i + 1] = clock.now();
                    panel.draw_gauge(gauges[i]);
                    marks[3 * i + 2] = clock.now();
                }
                long long composing = clock.now();
                panel.compose_changes(canvas);
                compose[kind].add(clock.now() - composing);
                for (std::size_t i = 0; i < gauges.size(); ++i) {
                    per_gauge[i].routines[kind].add(marks[3 * i + 1] - marks[3 * i]);
                    per_gauge[i].picture[kind].add(marks[3 * i + 2] - marks[3 * i + 1]);
                    per_gauge[i].whole[kind].add(marks[3 * i + 2] - marks[3 * i]);
                }
            }
            for (auto& times : per_gauge) {
                times.routines[kind].close(clock);
                times.picture[kind].close(clock);
                times.whole[kind].close(clock);
            }
            compose[kind].close(clock);
            whole[kind].close(clock);
        }
        copying.close(clock);
    }

    double copy_time = copying.figure.median();
    if (options.json) {
        Json result;
        result["panel_size"] = {canvas.width(), canvas.height()};
        result["frames"] = frames;
        result["runs"] = options.runs;
        result["copy_bytes"] = bytes;
        result["copy_us"] = copy_time;
        result["copy_spread_us"] = copying.figure.spread();
        Json& whole_panel = result["panel"];
        for (int kind = 0; kind < frame_kinds; ++kind) {
            Json entry = figure_json(whole[kind].figure, copy_time);
            entry["compose"] = figure_json(compose[kind].figure, copy_time);
            entry["changed_pixels"] = static_cast<double>(changed_pixels[kind]) / (frames * options.runs);
            whole_panel[kind_keys[kind]] = entry;
        }
        Json& gauges_json = result["gauges"];
        gauges_json = Json::object();
        for (std::size_t i = 0; i < gauges.size(); ++i) {
            Json entry;
            for (int kind = 0; kind < frame_kinds; ++kind) {
                Json kind_entry = figure_json(per_gauge[i].whole[kind].figure, copy_time);
                kind_entry["routines"] = figure_json(per_gauge[i].routines[kind].figure, copy_time);
                kind_entry["picture"] = figure_json(per_gauge[i].picture[kind].figure, copy_time);
                entry[kind_keys[kind]] = kind_entry;
            }
            gauges_json[gauges[i].gauge->name()] = entry;
        }
        out << result.dump() << "\n";
    } else {
        char line[240];
        std::snprintf(line, sizeof line, "panel %d x %d, %d frames; one frame buffer copy (%zu bytes): %.2f us\n",
                      canvas.width(), canvas.height(), frames, bytes, copy_time);
        out << line;
        std::snprintf(line, sizeof line,
                      "%d runs of %d frames of each kind; the median over the runs of each run's median frame, "
                      "its spread (slowest run less fastest) and its ratio to the copy (copy's spread %.2f us)\n",
                      options.runs, frames, copying.figure.spread());
        out << line;
        std::snprintf(line, sizeof line, "%-28s %31s %31s\n", "", "all changing", "idle");
        out << line;
        std::snprintf(line, sizeof line, "%-28s %11s %9s %8s %11s %9s %8s\n", "gauge", "us", "spread", "x copy", "us",
                      "spread", "x copy");
        out << line;
        for (std::size_t i = 0; i < gauges.size(); ++i) {
            const GaugeTimes& times = per_gauge[i];
            Figure total[frame_kinds] = {times.whole[0].figure, times.whole[1].figure};
            Figure routines[frame_kinds] = {times.routines[0].figure, times.routines[1].figure};
            Figure picture[frame_kinds] = {times.picture[0].figure, times.picture[1].figure};
            out << row(gauges[i].gauge->name(), total, copy_time);
            out << row("  update, generate, draw", routines, copy_time);
            out << row("  picture", picture, copy_time);
        }
        Figure composed[frame_kinds] = {compose[0].figure, compose[1].figure};
        Figure panel_figures[frame_kinds] = {whole[0].figure, whole[1].figure};
        out << row("composed panel picture", composed, copy_time);
        out << row("whole panel", panel_figures, copy_time);
        std::snprintf(line, sizeof line, "panel pixels composed again per frame: %.0f all changing, %.0f idle, of %d\n",
                      static_cast<double>(changed_pixels[all_changing]) / (frames * options.runs),
                      static_cast<double>(changed_pixels[idle]) / (frames * options.runs), canvas.width() * canvas.height());
        out << line;
    }
    for (const auto& error : scene.host().errors()) err << "host: " << error << "\n";
    return scene.host().errors().empty() ? exit_done : exit_faults;
}

}  // namespace host::cli
