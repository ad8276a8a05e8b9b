// A panel's gauges folder holding all five of the project's modules: each
// is built in a folder of its own, so the tests copy them into one. The
// test target names the modules (MODULE_AIRSPEED_GAUGE and the others).
#pragma once

#include <filesystem>

namespace test {

inline std::filesystem::path five_gauges_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const char* module : {MODULE_AIRSPEED_GAUGE, MODULE_RADTEMP_GAUGE, MODULE_ADF_GAUGE, MODULE_COM_GAUGE,
                               MODULE_SWITCH_GAUGE}) {
        std::filesystem::path copy = folder / std::filesystem::path(module).filename();
        std::filesystem::remove(copy);
        std::filesystem::copy_file(module, copy);
    }
    return folder;
}

}  // namespace test
