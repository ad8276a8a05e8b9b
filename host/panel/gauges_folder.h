// Where a panel file's modules are looked up when no folder is named.
#pragma once

#include <filesystem>

namespace host {

// The first folder of these that is there: the panel file's folder's
// "gauges"; "Gauges" beside that folder (the release: panels/ and Gauges/
// side by side); dist/ beside that folder (this project's build); else the
// panel file's own folder.
std::filesystem::path gauges_folder_beside(const std::filesystem::path& panel_file);

}  // namespace host
