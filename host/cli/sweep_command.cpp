// sweep: one gauge at N values of one variable, on one contact sheet.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "commands.h"
#include "png_writer.h"
#include "scene.h"

namespace host::cli {

namespace {

// The empty test is needed because strtod on "" stops at the start, which is also the terminator,
// and would pass it as 0.
double parse_number(const std::string& text, const char* what) {
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        throw UsageError(std::string(what) + " \"" + text + "\" is not a number");
    return value;
}

}  // namespace

int sweep_command(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.operands.size() != 1) throw UsageError("name one module file or panel file");
    if (!options.output) throw UsageError("name the contact sheet to write with -o SHEET.png");
    if (!options.var || !options.from || !options.to || options.steps < 1)
        throw UsageError("sweep needs --var, --from, --to and --steps");
    bool word = VariableStore::form_of(*options.var) == VariableForm::word;
    double from = parse_number(*options.from, "--from"), to = parse_number(*options.to, "--to");
    // Word tokens take whole 32-bit values, so both ends must lie in 0..0xFFFFFFFF before the
    // values between them are rounded.
    if (word && (from < 0 || to < 0 || from > 4294967295.0 || to > 4294967295.0))
        throw UsageError("token " + hex(*options.var) + " holds a 32-bit word: --from and --to must be 0 to 0xFFFFFFFF");

    std::unique_ptr<Canvas> sheet;
    // The grid is near-square: 10 steps give 4 columns and (10 + 3) / 4 = 3 rows.
    int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(options.steps))));
    int rows = (options.steps + columns - 1) / columns;
    constexpr int gap = 6, label_height = 16;
    int status = exit_done;
    for (int step = 0; step < options.steps; ++step) {
        // Steps are spread evenly with both ends included: 0 to 100 in 5 steps gives 0, 25, 50, 75
        // and 100; a single step shows `from` alone.
        double share = options.steps == 1 ? 0.0 : static_cast<double>(step) / (options.steps - 1);
        double value = from + (to - from) * share;
        Setting setting;
        setting.token = *options.var;
        char text[48];
        if (word) {
            // The value is rounded to the nearest whole number and shown in hex, so 25.5 becomes
            // 0x1A.
            std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(std::llround(value)));
        } else {
            std::snprintf(text, sizeof text, "%.17g", value);
        }
        setting.text = text;
        // Each step builds a fresh Scene from a copy of the options, so nothing carries over from
        // an earlier step. The sweep's setting goes last, after the command line's own settings,
        // so it wins for the same token.
        Options frame_options = options;
        frame_options.settings.push_back(setting);
        Scene scene(options.operands[0], frame_options);
        scene.run(frame_options);
        auto picture = scene.picture(false);
        // The sheet is sized from the first step's picture.
        if (!sheet)
            sheet = std::make_unique<Canvas>(columns * (picture->width() + gap) + gap,
                                             rows * (picture->height() + label_height + gap) + gap, 0x202020);
        // For example, step 5 with 4 columns lands in column 1, row 1.
        int x = gap + (step % columns) * (picture->width() + gap);
        int y = gap + (step / columns) * (picture->height() + label_height + gap);
        // draw_canvas skips black source pixels, so the cell is filled with black first to let
        // them show as black rather than the sheet's grey.
        sheet->fill_rect(x, y, picture->width(), picture->height(), 0);
        sheet->draw_canvas(*picture, x, y, picture->width(), picture->height());
        char label[80];
        if (word)
            std::snprintf(label, sizeof label, "%s=%s", hex(*options.var).c_str(), text);
        else
            std::snprintf(label, sizeof label, "%s=%g", hex(*options.var).c_str(), value);
        sheet->label(x + 2, y + picture->height() + 2, label, 0xFFFFFF);
        // Each step's module errors are reported under that step's label and set the exit status
        // to exit_faults, but the sweep carries on.
        for (const auto& error : scene.host().errors()) {
            err << "host (" << label << "): " << error << "\n";
            status = exit_faults;
        }
    }
    std::string error;
    if (!write_png(*sheet, *options.output, error)) throw FileError(error);
    out << *options.output << ": " << options.steps << " frames, " << sheet->width() << " x " << sheet->height()
        << "\n";
    return status;
}

}  // namespace host::cli
