/*
 * Finds the .gau files that a panel file's gauge lines name, searching an ordered list of folders
 * in which the first match wins. module_folders builds that list, find_module looks up one gauge
 * line in it, and modules_in lists every module the folders hold.
 */
#include "module_lookup.h"

#include <algorithm>

namespace host {

std::vector<std::filesystem::path> module_folders(const std::filesystem::path& panel_file,
                                                  const std::optional<std::filesystem::path>& given) {
    if (given) return {*given};
    std::filesystem::path folder = panel_file.parent_path();
    // An empty parent becomes "." so the last search folder is a real path both in lookups and in
    // error text.
    if (folder.empty()) folder = ".";
    // The release: panels/ and Gauges/ side by side; this project's
    // build: panels/ and dist/.
    return {folder / "gauges", (folder / ".." / "Gauges").lexically_normal(), (folder / ".." / "dist").lexically_normal(),
            folder};
}

std::filesystem::path find_module(const PanelFile& file, const PanelGaugeLine& line,
                                  const std::vector<std::filesystem::path>& folders) {
    std::string name = line.module + ".gau";
    std::string searched;
    for (const auto& folder : folders) {
        std::error_code error;
        // A folder that cannot be queried counts as not holding the module, and it still appears
        // in the searched list.
        if (std::filesystem::is_regular_file(folder / name, error)) return folder / name;
        searched += (searched.empty() ? "" : ", ") + folder.generic_string();
    }
    throw PanelFileError(file.path, line.line,
                         line.key + ": no " + name + " in " + (folders.size() > 1 ? "any of " : "") + searched);
}

std::vector<FoundModule> modules_in(const std::vector<std::filesystem::path>& folders) {
    std::vector<FoundModule> found;
    for (const auto& folder : folders) {
        std::error_code error;
        // An iteration error ends that folder's listing silently; a missing folder yields nothing.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (!is_module_file(it->path()) || !it->is_regular_file(error)) continue;
            std::string name = it->path().stem().string();
            // Earlier folders win: a name already found is skipped, so each entry is the one
            // find_module would pick.
            if (std::none_of(found.begin(), found.end(), [&](const FoundModule& each) { return each.name == name; }))
                found.push_back({name, it->path()});
        }
    }
    std::sort(found.begin(), found.end(), [](const FoundModule& a, const FoundModule& b) { return a.name < b.name; });
    return found;
}

}  // namespace host
