// Where a panel file's modules are found: in the folder given (--gauges),
// or else in the panel file's folder's gauges/, Gauges/ beside that folder
// (the release), dist/ beside it (this project's build), and the panel
// file's own folder, in that order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "panel_file.h"

namespace host {

std::vector<std::filesystem::path> module_folders(const std::filesystem::path& panel_file,
                                                  const std::optional<std::filesystem::path>& given);

// The first of the folders that holds the gauge line's module; throws
// PanelFileError at the line, naming every folder searched.
std::filesystem::path find_module(const PanelFile& file, const PanelGaugeLine& line,
                                  const std::vector<std::filesystem::path>& folders);

// Every module file in the folders, each name once (the first found), by
// name.
struct FoundModule {
    std::string name;  // without .gau
    std::filesystem::path path;
};
std::vector<FoundModule> modules_in(const std::vector<std::filesystem::path>& folders);

}  // namespace host
