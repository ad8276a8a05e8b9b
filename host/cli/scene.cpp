/*
 * Builds one panel for the command line and drives it. The constructor loads either a single
 * module placed at the top left or one window of a panel file. run() applies the settings, starts
 * the panel and cycles it around the clicks. picture() draws the result, optionally with a legend
 * of mouse areas below it. Settings go through apply_setting, which parses the text in the form
 * the token's variable holds and records each change in the host's trace. The panel is built on
 * the host member, so both live exactly as long as the scene.
 */
#include "scene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gauges_folder.h"

namespace host::cli {

std::filesystem::path gauges_folder(const std::filesystem::path& panel_file, const Options& options) {
    // An explicit --gauges folder wins over the folder found beside the panel file.
    if (options.gauges) return *options.gauges;
    return gauges_folder_beside(panel_file);
}

Scene::Scene(const std::string& source, const Options& options) {
    panel_ = std::make_unique<Panel>(host_);
    if (is_module_file(std::filesystem::u8path(source))) {
        // --gauges and --window only have meaning for a panel file, so they are refused here
        // rather than silently ignored.
        if (options.gauges) throw UsageError("--gauges is for panel files, not for a module file");
        if (options.window) throw UsageError("--window is for panel files, not for a module file");
        panel_->place(source, 0, 0);
    } else {
        std::filesystem::path path = source;
        PanelFile file = read_panel_file(path);
        // Without --window the panel file's first window is shown.
        const PanelWindow& window = options.window ? file.window(*options.window) : file.windows.front();
        panel_->load(file, window, gauges_folder(path, options));
    }
}

void Scene::set(const Setting& setting) { apply_setting(host_, setting); }

void apply_setting(PanelHost& host, const Setting& setting) {
    const std::string& text = setting.text;
    // errno is cleared first so that an ERANGE left by an earlier call is not read as this call's
    // overflow.
    errno = 0;
    char* end = nullptr;
    if (VariableStore::form_of(setting.token) == VariableForm::word) {
        // Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x10" and "16" both give 16.
        unsigned long long word = std::strtoull(text.c_str(), &end, 0);
        // strtoull accepts a minus sign and wraps, so "-1" would come back as 0xFFFFFFFFFFFFFFFF;
        // the leading '-' test refuses it, and the 32-bit bound refuses anything past 0xFFFFFFFF.
        if (*end != '\0' || errno == ERANGE || word > 0xFFFFFFFFull || text[0] == '-')
            throw UsageError("--set " + hex(setting.token) + "=" + text + ": token " + hex(setting.token) +
                             " holds a 32-bit word (0x... or a whole number)");
        host.variables().set_word(setting.token, static_cast<std::uint32_t>(word));
        host.record(TraceKind::variable, "variable", {setting.token, static_cast<std::uint32_t>(word)}, "set");
    } else {
        double number = std::strtod(text.c_str(), &end);
        if (*end != '\0' || errno == ERANGE || !std::isfinite(number))
            throw UsageError("--set " + hex(setting.token) + "=" + text + ": token " + hex(setting.token) +
                             " holds a number, and \"" + text + "\" is not one");
        host.variables().set_number(setting.token, number);
        char shown[40];
        // %.17g prints enough digits that the traced number reads back as the same double.
        std::snprintf(shown, sizeof shown, "%.17g", number);
        host.record(TraceKind::variable, "variable", {setting.token}, std::string("set ") + shown);
    }
}

void Scene::run(const Options& options) {
    for (const auto& setting : options.settings) set(setting);
    panel_->start();
    panel_->cycle();
    for (const auto& click : options.clicks) {
        if (!panel_->click(click.x, click.y))
            host_.record(TraceKind::error, "click", {static_cast<std::uint32_t>(click.x), static_cast<std::uint32_t>(click.y)},
                         "no mouse area at this point");
        panel_->cycle();
    }
    // The cycle after start counts as frame 1, so --frames 3 adds two more cycles here; the cycles
    // after clicks are not counted as frames.
    for (int frame = 1; frame < options.frames; ++frame) panel_->cycle();
}

std::unique_ptr<Canvas> Scene::picture(bool areas) {
    auto canvas = std::make_unique<Canvas>(panel_->width(), panel_->height());
    panel_->draw(*canvas);
    if (!areas) return canvas;
    std::vector<AreaNote> notes = panel_->draw_areas(*canvas);
    // The legend goes under the picture, one line per area.
    constexpr int line_height = 12;
    // For example, three areas give 3 * 12 + 6 = 42 rows of legend.
    int legend = static_cast<int>(notes.size()) * line_height + 6;
    // The sheet is at least 600 pixels wide so legend lines fit under a narrow panel.
    int width = std::max(canvas->width(), 600);
    auto sheet = std::make_unique<Canvas>(width, canvas->height() + legend, 0x181818);
    // Flushes any GDI drawing still pending on the canvas before its pixels are read directly
    // below.
    GdiFlush();
    for (int y = 0; y < canvas->height(); ++y)
        for (int x = 0; x < canvas->width(); ++x) sheet->set(x, y, canvas->at(x, y));
    for (std::size_t i = 0; i < notes.size(); ++i)
        sheet->label(3, canvas->height() + 3 + static_cast<int>(i) * line_height, notes[i].text.c_str(),
                     notes[i].colour);
    return sheet;
}

}  // namespace host::cli
