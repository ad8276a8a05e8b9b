// A panel window's background bitmap, read from the .bmp file its panel
// file names.
#pragma once

#include <filesystem>

#include "bitmap.h"
#include "panel_file.h"

namespace host {

// A .bmp file for a panel background: the file header, then a DIB. Throws
// PanelFileError.
ImageRecord read_bitmap_file(const std::filesystem::path& path);
// A window's file= bitmap; the error names the panel file's line too.
ImageRecord read_window_bitmap(const PanelFile& file, const PanelWindow& window);

}  // namespace host
