/*
 * Picks the first existing folder among the panel folder's gauges, ../Gauges and ../dist, else the
 * panel file's own folder; query errors count as absent.
 */
#include "gauges_folder.h"

namespace host {

std::filesystem::path gauges_folder_beside(const std::filesystem::path& panel_file) {
    std::filesystem::path folder = panel_file.parent_path();
    std::error_code error;
    for (auto candidate : {folder / "gauges", folder / ".." / "Gauges", folder / ".." / "dist"})
        if (std::filesystem::is_directory(candidate, error)) return candidate;
    return folder;
}

}  // namespace host
