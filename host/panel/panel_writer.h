// Writing a panel file back after edits, as a careful hand would: only the
// lines whose values changed are rewritten, and within them only the values
// that changed; new keys go after the last key of their window, new windows
// at the end. Comments, blank lines, the order of sections and keys, keys
// the host does not know, spacing and each line's ending are kept.
#pragma once

#include <string>

#include "panel_file.h"

namespace host {

// `text` is the file as it stands (what `edited` was read from before the
// edits); the result is that text with the edits made. Throws
// PanelFileError when `text` is no panel file.
std::string write_panel_file(const std::string& text, const PanelFile& edited);

// A gauge line's value and a background colour's, as the writer writes
// them: "module, x, y[, width]" and "r, g, b".
std::string gauge_value(const PanelGaugeLine& gauge);
std::string colour_value(std::uint32_t colour);

}  // namespace host
