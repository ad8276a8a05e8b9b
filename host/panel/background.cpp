/*
 * Reads a panel window's .bmp background, refusing files over
 * panel_limits::most_bitmap_file_bytes, and checks the BM header before parse_dib decodes the DIB
 * that follows it.
 */
#include "background.h"

#include "panel_limits.h"

namespace host {

ImageRecord read_bitmap_file(const std::filesystem::path& path) {
    std::string data;
    if (auto why = read_bounded(path, panel_limits::most_bitmap_file_bytes, data); !why.empty())
        throw PanelFileError(path.generic_string() + ": cannot read the background bitmap: " + why);
    if (data.size() < sizeof(BITMAPFILEHEADER) || data[0] != 'B' || data[1] != 'M')
        throw PanelFileError(path.generic_string() + ": not a .bmp file");
    std::string error;
    auto image = parse_dib(reinterpret_cast<const std::uint8_t*>(data.data()) + sizeof(BITMAPFILEHEADER),
                           data.size() - sizeof(BITMAPFILEHEADER), error);
    if (!image) throw PanelFileError(path.generic_string() + ": the bitmap " + error);
    return std::move(*image);
}

}  // namespace host

namespace host {

// window.bitmap must be set; any error from read_bitmap_file is rethrown at the panel file's file=
// line, prefixed with the name as written there.
ImageRecord read_window_bitmap(const PanelFile& file, const PanelWindow& window) {
    try {
        return read_bitmap_file(*window.bitmap);
    } catch (const PanelFileError& error) {
        throw PanelFileError(file.path, window.bitmap_line, "file=" + window.bitmap_name + ": " + error.what());
    }
}

}  // namespace host
