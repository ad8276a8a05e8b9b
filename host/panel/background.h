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

}  // namespace host
