// The README's pictures, made again by the commands that made them, come out
// the same byte for byte: a change to the drawing may make it faster, never
// different.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gauges_folder.h"
#include "commands.h"

namespace {

std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The panel's gauges folder: the modules are built in folders of their own.
std::string gauges_folder() { return test::five_gauges_folder("docs_pictures_gauges").string(); }

struct Picture {
    const char* file;  // in docs/
    std::vector<std::string> command;  // without -o
};

TEST(DocsPictures, AreMadeAgainByteForByte) {
    const std::string panel_file = std::string(PANEL_SOURCE_DIR) + "/panels/default.cfg";
    const Picture pictures[] = {
        {"airspeed.png", {"render", MODULE_AIRSPEED_GAUGE, "--set", "0x3D=100"}},
        {"radtemp.png", {"render", MODULE_RADTEMP_GAUGE, "--set", "0x92=600"}},
        {"adf.png", {"render", MODULE_ADF_GAUGE, "--set", "0x10=0x0345", "--set", "0x12=0x0012", "--set", "0x15=1"}},
        {"com.png", {"render", MODULE_COM_GAUGE, "--set", "0x17=0x2270"}},
        {"switch_down.png", {"render", MODULE_SWITCH_GAUGE}},
        {"switch_up.png", {"render", MODULE_SWITCH_GAUGE, "--click", "5,5", "--frames", "2"}},
        {"adf_areas.png", {"render", MODULE_ADF_GAUGE, "--set", "0x10=0x0345", "--set", "0x12=0x0012", "--areas"}},
        {"airspeed_sweep.png",
         {"sweep", MODULE_AIRSPEED_GAUGE, "--var", "0x3D", "--from", "0", "--to", "250", "--steps", "6"}},
        // As build.sh makes dist/panel.png.
        {"panel.png",
         {"panel", panel_file, "--gauges", gauges_folder(), "--set", "0x3D=100", "--set", "0x92=600", "--set",
          "0x10=0x0345", "--set", "0x12=0x0012", "--set", "0x15=1", "--set", "0x17=0x2270", "--click", "494,398"}},
    };
    for (const auto& picture : pictures) {
        std::string made = std::string("made_") + picture.file;
        std::filesystem::remove(made);
        std::vector<std::string> arguments = picture.command;
        arguments.insert(arguments.end(), {"-o", made});
        std::ostringstream out, err;
        ASSERT_EQ(host::cli::run_panelhost(arguments, out, err), 0) << picture.file << ": " << err.str();
        std::string expected = bytes_of(std::string(PANEL_SOURCE_DIR) + "/docs/" + picture.file);
        ASSERT_FALSE(expected.empty()) << "docs/" << picture.file;
        EXPECT_TRUE(bytes_of(made) == expected) << made << " differs from docs/" << picture.file;
    }
}

}  // namespace
