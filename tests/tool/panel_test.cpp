// Panel files: where gauges go, how clicks reach them, and the errors a
// panel file the host cannot use gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "gauges_folder.h"
#include "panel.h"
#include "panel_file.h"
#include "panel_limits.h"
#include "renderer.h"

namespace {

// The folder the airspeed module was built in. The missing-module test uses it as a folder that
// holds no Nothing.Here.gau.
std::filesystem::path module_folder() { return std::filesystem::path(MODULE_AIRSPEED_GAUGE).parent_path(); }

// The radio and switch modules are built in folders of their own: a
// panel's gauges folder holding all of them is made here.
std::filesystem::path gauges_folder() {
    // The static is built on the first call and then shared by every test in the process, so a
    // test that changes a file in it must put the file back.
    static const std::filesystem::path folder = test::five_gauges_folder("tool_test_gauges");
    return folder;
}

// Only Window00 is loaded: its three gauge lines, and not the airspeed of Window01. The window is
// started, run for one cycle and drawn before any pixel is checked. size_mm=500,400 gives a 500 x
// 400 canvas.
TEST(PanelFile, PlacesEachGaugeWhereItsLineSays) {
    host::PanelFile file = host::parse_panel_file(
        "[Window Titles]\nwindow00=Main\n\n[Window00]\nbackground_color=10,20,30\nsize_mm=500,400\n"
        "gauge00=Tovik.Vessa.com, 40, 300\ngauge01=Vantle2, 420, 20  ; the switch\n"
        "gauge02=Tovik.Vessa.adf, 10, 10, 175\n[Window01]\ngauge00=Tovik.Barrik.airspeed, 0, 0\n",
        "test.cfg");
    host::PanelHost host;
    host::Panel panel(host);
    panel.load(file, file.windows.front(), gauges_folder());
    panel.start();
    panel.cycle();
    host::Canvas canvas(panel.width(), panel.height());
    panel.draw(canvas);
    // The fourth line, the airspeed, belongs to [Window01] and must not be placed.
    ASSERT_EQ(panel.gauges().size(), 3u) << "only the window loaded";
    EXPECT_EQ(canvas.width(), 500);
    EXPECT_EQ(canvas.height(), 400);
    // background_color=10,20,30 packs as 0x0A141E, with red in the high byte (10 = 0x0A, 20 =
    // 0x14, 30 = 0x1E). The point 0,399 is left of gauge00, which starts at x 40, so only the
    // background shows there.
    EXPECT_EQ(canvas.at(0, 399), 0x0A141Eu) << "the background colour where no gauge is";
    // Each gauge's own picture appears at its place, wherever it is opaque;
    // the third is drawn at half its width.
    for (auto& placed : panel.gauges()) {
        const host::Canvas& own = *placed.frame;
        int wrong = 0, compared = 0;
        for (int y = 0; y < placed.height; ++y)
            for (int x = 0; x < placed.width; ++x) {
                // The gauge's own frame is scaled to its placed size by taking the source pixel at
                // x * own.width() / placed.width. With the third gauge at half size, panel pixel x
                // reads own pixel 2x exactly.
                std::uint32_t colour = own.at(x * own.width() / placed.width, y * own.height() / placed.height);
                // Colour 0 counts as see-through and is skipped. Where a frame is 0 the background
                // or another gauge may show, so only opaque pixels must match.
                if (!colour) continue;
                ++compared;
                if (canvas.at(placed.x + x, placed.y + y) != colour) ++wrong;
            }
        // Checks that each gauge had opaque pixels, so that an all-zero frame cannot pass with
        // nothing compared.
        EXPECT_GT(compared, 0) << placed.label;
        EXPECT_EQ(wrong, 0) << placed.label << " at " << placed.x << "," << placed.y;
    }
    // The width comes from the line's fourth field. The height, 45, is scaled along with it.
    EXPECT_EQ(panel.gauges()[2].width, 175);
    EXPECT_EQ(panel.gauges()[2].height, 45);

    // A click in panel pixels reaches the gauge there, in its own pixels.
    host.clear_trace();
    // 425,25 lies in the switch placed at 420,20, at its own pixel 5,5. Exactly one key event must
    // come of it.
    EXPECT_TRUE(panel.click(425, 25));
    ASSERT_EQ(host.key_events().size(), 1u);
    EXPECT_EQ(host.key_events().back().event_id, 0x10173u);
    // No placement covers 300,200. gauge00 starts at y 300, the switch at x 420, and the ADF ends
    // at 185,55.
    EXPECT_FALSE(panel.click(300, 200)) << "no gauge there";
    // The ADF button (298, 32, 28, 30 on the gauge) at half size.
    EXPECT_TRUE(panel.click(10 + 156, 10 + 20));
    EXPECT_EQ(host.key_events().back().event_id, 0x10136u);
    // The panel is stopped before host errors are read, so anything it reports while stopping is
    // counted too.
    panel.stop();
    // Any error the host recorded during load, start, cycle, draw, the clicks or stop fails the
    // test.
    for (const auto& error : host.errors()) ADD_FAILURE() << error;
}

// One unusable panel text. message is looked for with find, so it can be just the telling part of
// the error, often with its "test.cfg:N:" prefix.
struct BadPanel {
    const char* name;
    const char* text;
    const char* message;  // a part of the error
};

const BadPanel bad_panels[] = {
    {"no_window", "[Window Titles]\nwindow00=Main\n", "no [Window00]"},
    {"no_gauges", "[Window00]\nsize_mm=10,10\n", "places no gauge"},
    {"too_few_fields", "[Window00]\ngauge00=Vantle2, 10\n", "test.cfg:2: gauge00 must be"},
    {"x_not_a_number", "[Window00]\ngauge00=Vantle2, ten, 10\n", "gauge00 x \"ten\" is not a whole number"},
    {"width_zero", "[Window00]\ngauge00=Vantle2, 1, 1, 0\n", "gauge00 width 0 is outside"},
    {"twice", "[Window00]\ngauge00=Vantle2, 1, 1\ngauge00=Vantle2, 2, 2\n", "test.cfg:3: gauge00 is given twice"},
    {"a_path", "[Window00]\ngauge00=../Vantle2, 1, 1\n", "is a path"},
    {"colour", "[Window00]\nbackground_color=1,2\ngauge00=Vantle2, 1, 1\n", "background_color must be"},
    {"colour_range", "[Window00]\nbackground_color=1,2,300\ngauge00=Vantle2, 1, 1\n", "outside 0 to 255"},
    {"size", "[Window00]\nsize_mm=640\ngauge00=Vantle2, 1, 1\n", "size_mm must be"},
    {"section", "[Window00\ngauge00=Vantle2, 1, 1\n", "test.cfg:1: a section name must end"},
    {"not_key_value", "[Window00]\ngauge00 Vantle2\n", "not a key=value line"},
    {"window_twice", "[Window01]\ngauge00=Vantle2, 1, 1\n[window1]\n", "test.cfg:3: [window1]: a window of that number is given twice"},
    {"window_number", "[Window1x]\ngauge00=Vantle2, 1, 1\n", "the number of [Window1x] \"1x\" is not a whole number"},
    {"position", "[Window00]\nposition=9\ngauge00=Vantle2, 1, 1\n", "position 9 is outside 0 to 8"},
    {"no_gauge_anywhere", "[Window00]\n[Window01]\nsize_mm=5,5\n", "each of its 2 windows places no gauge"},
    {"bitmap_climbs", "[Window00]\nfile=../../../../etc/passwd\ngauge00=Vantle2, 1, 1\n",
     "test.cfg:2: file=../../../../etc/passwd: a bitmap must be beside the panel file"},
    {"bitmap_absolute", "[Window00]\nfile=/dev/zero\ngauge00=Vantle2, 1, 1\n", "test.cfg:2: file=/dev/zero: a bitmap must be"},
    {"bitmap_climbs_inside", "[Window00]\nfile=art/../../x.bmp\ngauge00=Vantle2, 1, 1\n", "a bitmap must be"},
    {"window_too_wide", "[Window00]\nsize_mm=2049,10\ngauge00=Vantle2, 1, 1\n", "size_mm width 2049 is outside 1 to 2048"},
    {"windows_too_many_pixels",
     "[Window00]\nsize_mm=2048,2048\ngauge00=Vantle2, 1, 1\n[Window01]\nsize_mm=2048,2048\n"
     "[Window02]\nsize_mm=2048,2048\n[Window03]\nsize_mm=2048,2048\n[Window04]\nsize_mm=1,1\n",
     "test.cfg:11: size_mm: the windows hold more than 16777216 pixels"},
};

// Many gauge lines: the limits hold at the line that passes them.
std::string many_gauges(int windows, int each) {
    // Each window gets a "[Window0w]" line followed by `each` gauge lines. The keys run gauge0,
    // gauge1 and so on, without zero padding. The window name only fits for fewer than ten
    // windows.
    std::string text;
    for (int w = 0; w < windows; ++w) {
        text += "[Window0" + std::to_string(w) + "]\n";
        for (int g = 0; g < each; ++g) text += "gauge" + std::to_string(g) + "=Vantle2, 1, 1\n";
    }
    return text;
}

TEST(PanelFile, GaugeCountsHaveLimits) {
    EXPECT_EQ(host::parse_panel_file(many_gauges(1, 64), "test.cfg").windows[0].gauges.size(), 64u);
    EXPECT_EQ(host::parse_panel_file(many_gauges(2, 64), "test.cfg").windows[1].gauges.size(), 64u);
    struct Over {
        int windows, each;
        const char* message;
    };
    for (Over over : {Over{1, 65, "test.cfg:66: gauge64: [Window00] places more than 64 gauges"},
                      Over{3, 43, "test.cfg:132: gauge42: the panel places more than 128 gauges"}}) {
        try {
            host::parse_panel_file(many_gauges(over.windows, over.each), "test.cfg");
            // ADD_FAILURE rather than FAIL, so the loop still tries the next case.
            ADD_FAILURE() << over.message << ": accepted";
        } catch (const host::PanelFileError& error) {
            EXPECT_NE(std::string(error.what()).find(over.message), std::string::npos) << error.what();
        }
    }
}

// The UTF-8 byte order mark before the first section is skipped, so "[Window00]" still reads as a
// section header.
TEST(PanelFile, AByteOrderMarkIsNoText) {
    auto file = host::parse_panel_file("\xEF\xBB\xBF[Window00]\ngauge00=Vantle2, 1, 1\n", "test.cfg");
    ASSERT_EQ(file.windows.size(), 1u);
    EXPECT_EQ(file.windows[0].gauges.size(), 1u);
}

// A device, a folder, or a file over its bound is refused by its name
// before a byte of it is read. (Wine shows no /dev/zero at all: that case
// says there is no such file.)
TEST(PanelFile, FilesThatAreNoPlainFilesAreRefusedBeforeReading) {
    // A scratch folder that holds a folder case and an oversized file case.
    auto folder = std::filesystem::temp_directory_path() / "panel_limits_test";
    std::filesystem::create_directories(folder);
    auto big = folder / "big.bmp";
    {
        // The file starts with "BM" and is then grown to one byte over the bitmap bound: 16781312
        // + 1 = 16781313 bytes.
        std::ofstream(big, std::ios::binary) << "BM";
        std::filesystem::resize_file(big, host::panel_limits::most_bitmap_file_bytes + 1);
    }
    struct Refused {
        std::filesystem::path path;
        const char* why;
    };
    // For /dev/zero, why is empty, so only the path and the fixed prefix must appear in the
    // message.
    for (const Refused& refused : {Refused{"/dev/zero", ""}, Refused{folder, "it is not a plain file"},
                                   Refused{big, "it has 16781313 bytes, over 16781312"}}) {
        try {
            host::read_bitmap_file(refused.path);
            ADD_FAILURE() << refused.path << " read as a bitmap";
        } catch (const host::PanelFileError& error) {
            EXPECT_NE(std::string(error.what()).find(refused.path.generic_string() + ": cannot read the background bitmap: " +
                                                     refused.why),
                      std::string::npos)
                << error.what();
        }
    }
    // The same file read as a panel file: 16781313 bytes is also over the panel file bound of
    // 1048576, and the message must say so.
    try {
        host::read_panel_file(big);
        ADD_FAILURE() << "a 16 MiB panel file read";
    } catch (const host::PanelFileError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot read the panel file: it has 16781313 bytes, over 1048576"),
                  std::string::npos)
            << error.what();
    }
    std::filesystem::remove_all(folder);
}

class BadPanelFile : public ::testing::TestWithParam<BadPanel> {};

// Any exception that is not a PanelFileError is not caught here, so gtest reports it as a failure.
TEST_P(BadPanelFile, IsAClearError) {
    try {
        host::parse_panel_file(GetParam().text, "test.cfg");
        FAIL() << "accepted";
    } catch (const host::PanelFileError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << "expected \"" << GetParam().message << "\" in: " << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(PanelFile, BadPanelFile, ::testing::ValuesIn(bad_panels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelFile, ModulesAndBitmapsThatAreNotThereAreClearErrors) {
    host::PanelHost host;
    {
        host::Panel panel(host);
        host::PanelFile file = host::parse_panel_file("[Window00]\ngauge07=Nothing.Here, 1, 1\n", "x/test.cfg");
        try {
            panel.load(file, file.windows[0], module_folder());
            FAIL() << "accepted";
        } catch (const host::PanelFileError& error) {
            // The name on the gauge line has ".gau" appended when the host looks for the module.
            EXPECT_NE(std::string(error.what()).find("x/test.cfg:2: gauge07: no Nothing.Here.gau in"), std::string::npos)
                << error.what();
        }
    }
    {
        host::Panel panel(host);
        host::PanelFile file = host::parse_panel_file("[Window00]\nfile=missing.bmp\ngauge00=Vantle2, 1, 1\n", "test.cfg");
        // Only the kind of error is checked here, not its text.
        EXPECT_THROW(panel.load(file, file.windows[0], gauges_folder()), host::PanelFileError);
    }
    host::PanelFile file = host::parse_panel_file("[Window00]\ngauge00=Vantle2, 1, 1\n", "test.cfg");
    // Asking for a window number the file does not have throws, rather than returning an empty
    // window.
    EXPECT_THROW(file.window(3), host::PanelFileError) << "no [Window03]";
}

// [Window Titles] and [Views] are not windows, so only Window00 and Window02 are read. The gauge00
// under [Views] does not become part of Window00.
TEST(PanelFile, ReadsEveryWindow) {
    host::PanelFile file = host::parse_panel_file(
        "[Window Titles]\nwindow00=Main\n[Window00]\nsize_mm=500,400\nposition=7\nident=MAIN_PANEL\n"
        "gauge00=Vantle2, 1, 2\n[Views]\ngauge00=ignored, 1, 1\n[Window02]\nfile=radios.bmp\nvisible=0\n"
        "gauge00=Tovik.Vessa.adf, 3, 4, 175\ngauge01=Vantle2, 5, 6\n",
        "panels/test.cfg");
    ASSERT_EQ(file.windows.size(), 2u);
    const host::PanelWindow& main = file.window(0);
    EXPECT_EQ(main.name, "Window00");
    EXPECT_EQ(main.ident, "MAIN_PANEL");
    EXPECT_EQ(main.position, 7);
    EXPECT_EQ(main.width, 500);
    EXPECT_TRUE(main.visible);
    ASSERT_EQ(main.gauges.size(), 1u) << "a key of another section is not the window's";
    const host::PanelWindow& radios = file.window(2);
    // The bitmap path is taken relative to the panel file's folder: "panels/test.cfg" with
    // file=radios.bmp gives "panels/radios.bmp".
    EXPECT_EQ(radios.bitmap, std::filesystem::path("panels/radios.bmp"));
    EXPECT_FALSE(radios.visible);
    // A window with no position= line has position 0. A window with no visible= line is visible,
    // as Window00 shows.
    EXPECT_FALSE(radios.position);
    ASSERT_EQ(radios.gauges.size(), 2u);
    EXPECT_EQ(radios.gauges[0].module, "Tovik.Vessa.adf");
    EXPECT_EQ(radios.gauges[0].width, 175);
    // Lines count from 1: gauge01 of [Window02] is the fourteenth line of the text.
    EXPECT_EQ(radios.gauges[1].line, 14);
}

// Each placement is a private copy of the module: the same switch twice
// keeps two levers, and the module file may be overwritten meanwhile.
TEST(PanelFile, TheSameModuleTwiceIsTwoGauges) {
    host::PanelFile file =
        host::parse_panel_file("[Window00]\ngauge00=Vantle2, 0, 0\ngauge01=Vantle2, 40, 0\n", "test.cfg");
    host::PanelHost host;
    host::Panel panel(host);
    panel.load(file, file.windows[0], gauges_folder());
    panel.start();
    ASSERT_EQ(panel.gauges().size(), 2u);
    // Two placements of one file get separate module objects, but each still reports the file name
    // from the panel line.
    EXPECT_NE(&panel.gauges()[0].gauge->module(), &panel.gauges()[1].gauge->module());
    EXPECT_EQ(panel.gauges()[1].gauge->module().file_name(), "Vantle2.gau");
    std::filesystem::path original = gauges_folder() / "Vantle2.gau";
    // The shared file is swapped for the ADF module while both copies are loaded. The click below
    // must still reach the loaded switch.
    std::filesystem::remove(original);
    std::filesystem::copy_file(MODULE_ADF_GAUGE, original);
    // 45,5 is the second placement's own pixel 5,5.
    EXPECT_TRUE(panel.click(45, 5));
    // A cycle runs between the click and the check so that the click shows in the element state.
    panel.cycle();
    // Element 1's picture is the lever's position: 0 unclicked, and 1 after one click.
    auto lever = [&](int i) { return panel.gauges()[i].gauge->elements()[1].picture; };
    EXPECT_EQ(lever(0), 0) << "the first switch was not clicked";
    EXPECT_EQ(lever(1), 1);
    // The switch module is copied back. Other tests load Vantle2.gau from the same static folder
    // and expect the switch.
    std::filesystem::remove(original);
    std::filesystem::copy_file(MODULE_SWITCH_GAUGE, original);
    panel.stop();
    for (const auto& error : host.errors()) ADD_FAILURE() << error;
}

}  // namespace
