// What render, trace, sweep, panel and bench run: a panel of gauges, from
// one module file or a panel file, with the command line's settings and
// clicks applied in order between update and draw cycles.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "panel.h"
#include "panel_notes.h"

namespace host::cli {

class Scene {
public:
    // `source` is a .gau file (one gauge at 0, 0) or a panel file; throws
    // UsageError, PanelFileError or ModuleRejected.
    Scene(const std::string& source, const Options& options);

    PanelHost& host() { return host_; }
    Panel& panel() { return *panel_; }

    // Sets one variable, in the form its token has; recorded in the trace.
    void set(const Setting& setting);
    // Install and initialize, the settings, a cycle, then each click followed
    // by a cycle, then the remaining frames.
    void run(const Options& options);
    std::unique_ptr<Canvas> picture(bool areas);
    // The panel file's warnings, in line order: its own, and where the drawn
    // window's gauges stand (which starts the panel, for their sizes).
    std::vector<PanelNote> notes();
    // Only where the drawn window's gauges stand.
    std::vector<PanelNote> placement();

private:
    PanelHost host_;
    std::unique_ptr<Panel> panel_;
    std::optional<PanelFile> file_;
    int window_ = 0;
};

// Sets one variable, in the form its token has; recorded in the trace.
// Throws UsageError for a value that does not fit the token.
void apply_setting(PanelHost& host, const Setting& setting);

}  // namespace host::cli
