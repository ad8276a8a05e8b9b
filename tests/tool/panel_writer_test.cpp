// Panel files written back after edits, and what a panel file tells its
// maker: warnings and errors at their lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "background.h"
#include "module_lookup.h"
#include "panel_file.h"
#include "panel_notes.h"
#include "panel_writer.h"

namespace {

// A file as people write them: comments of both kinds, unknown keys and
// sections, spacing of its own, Windows line endings, no ending at the end.
const std::string commented =
    "; my panel\r\n"
    "[Window Titles]\r\n"
    "window00=Main\r\n"
    "\r\n"
    "[Window00]  ; main\r\n"
    "// pixels\r\n"
    "size_mm=500, 400\r\n"
    "zorder=2\r\n"
    "gauge00=Tovik.Barrik.airspeed.gau,020, 20   ; airspeed\r\n"
    "gauge01=Vantle2 , 420 ,20\r\n"
    "\r\n"
    "[Vcockpit01]\r\n"
    "pixel_size=512,512";

// One edit to a parsed panel file, and the whole text expected after writing. Each expected text
// is commented with a single replacement, so a change to any other byte fails the case.
struct WriteCase {
    const char* name;
    std::function<void(host::PanelFile&)> edit;
    std::string expected;  // the whole file after the edit
};

// Only the first match is replaced. If from is missing, a non-fatal failure is recorded and the
// text is returned unchanged, so the case then fails on the comparison.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// In "ANumberWrittenOtherwiseButEqualIsKept", x is still 20, which equals "020", so "020" stays
// and only the y field is rewritten. In "ANewKeyOfTheWindow", 0x102030 is written as 16, 32, 48,
// after the window's last key. A new window goes after the unknown [Vcockpit01] section. The last
// line first gets the missing "\r\n", then a blank line, and the file's own CRLF endings are used.
const WriteCase write_cases[] = {
    {"NothingChangedGivesTheSameBytes", [](host::PanelFile&) {}, commented},
    {"AMoveRewritesOnlyThatNumber", [](host::PanelFile& f) { f.windows[0].gauges[0].x = 30; },
     replaced(commented, ",020, 20   ;", ",30, 20   ;")},
    {"ANumberWrittenOtherwiseButEqualIsKept", [](host::PanelFile& f) { f.windows[0].gauges[0].y = 21; },
     replaced(commented, ",020, 20   ;", ",020, 21   ;")},
    {"AWidthIsAddedWithTheSpacingOfTheFirstComma", [](host::PanelFile& f) { f.windows[0].gauges[1].width = 40; },
     replaced(commented, "gauge01=Vantle2 , 420 ,20\r\n", "gauge01=Vantle2 , 420 ,20, 40\r\n")},
    {"ARemovedGaugeTakesItsLineAlong", [](host::PanelFile& f) { f.windows[0].gauges.pop_back(); },
     replaced(commented, "gauge01=Vantle2 , 420 ,20\r\n", "")},
    {"ANewGaugeFollowsTheWindowsLastKey",
     [](host::PanelFile& f) { f.windows[0].gauges.push_back({"gauge02", "Tovik.Vessa.adf", 5, 6, {}, 0}); },
     replaced(commented, "gauge01=Vantle2 , 420 ,20\r\n", "gauge01=Vantle2 , 420 ,20\r\ngauge02=Tovik.Vessa.adf, 5, 6\r\n")},
    {"ANewKeyOfTheWindow", [](host::PanelFile& f) { f.windows[0].background_colour = 0x102030; },
     replaced(commented, "gauge01=Vantle2 , 420 ,20\r\n", "gauge01=Vantle2 , 420 ,20\r\nbackground_color=16, 32, 48\r\n")},
    {"ASizeKeepsItsSpacing", [](host::PanelFile& f) { f.windows[0].height = 300; },
     replaced(commented, "size_mm=500, 400\r\n", "size_mm=500, 300\r\n")},
    {"ANewWindowAtTheEnd",
     [](host::PanelFile& f) {
         // The window's number and its section name are both set by hand.
         host::PanelWindow window;
         window.number = 1;
         window.name = "Window01";
         window.gauges.push_back({"gauge00", "Vantle2", 1, 2, {}, 0});
         f.windows.push_back(window);
     },
     commented + "\r\n\r\n[Window01]\r\ngauge00=Vantle2, 1, 2\r\n"},
};

class WritePanelFile : public ::testing::TestWithParam<WriteCase> {};

// Each case parses commented, applies the edit, writes it back against the original text and
// compares the bytes. It then parses the result again to check that the edit reads back.
TEST_P(WritePanelFile, ChangesOnlyWhatWasEdited) {
    host::PanelFile file = host::parse_panel_file(commented, "test.cfg");
    GetParam().edit(file);
    std::string written = host::write_panel_file(commented, file);
    EXPECT_EQ(written, GetParam().expected);
    // And it reads back as edited.
    host::PanelFile again = host::parse_panel_file(written, "test.cfg");
    // The gauge key, module, x, y and width, and the window's background colour and height, are
    // compared: these are the fields the cases edit.
    ASSERT_EQ(again.windows.size(), file.windows.size());
    for (std::size_t w = 0; w < file.windows.size(); ++w) {
        ASSERT_EQ(again.windows[w].gauges.size(), file.windows[w].gauges.size());
        for (std::size_t g = 0; g < file.windows[w].gauges.size(); ++g) {
            const auto &want = file.windows[w].gauges[g], &got = again.windows[w].gauges[g];
            EXPECT_EQ(std::tie(got.key, got.module, got.x, got.y, got.width), std::tie(want.key, want.module, want.x, want.y, want.width));
        }
        EXPECT_EQ(again.windows[w].background_colour, file.windows[w].background_colour);
        EXPECT_EQ(again.windows[w].height, file.windows[w].height);
    }
}

INSTANTIATE_TEST_SUITE_P(PanelWriter, WritePanelFile, ::testing::ValuesIn(write_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file with LF endings and a byte order mark keeps both. Only the y field changes.
TEST(PanelWriter, KeepsUnixLineEndingsAndAByteOrderMark) {
    std::string text = "\xEF\xBB\xBF[Window00]\ngauge00=Vantle2, 1, 1\n";
    host::PanelFile file = host::parse_panel_file(text, "test.cfg");
    file.windows[0].gauges[0].y = 5;
    EXPECT_EQ(host::write_panel_file(text, file), "\xEF\xBB\xBF[Window00]\ngauge00=Vantle2, 1, 5\n");
}

// ---------------------------------------------------------------------------
// Warnings and errors.
// ---------------------------------------------------------------------------
struct NoteCase {
    // One warning that a panel text must give: the line it stands at, and words its text must
    // contain.
    const char* name;
    std::string text;  // the panel file
    int line;
    const char* words;  // in the note's text
};

// Each text gives exactly one warning. backround_color lacks one letter of background_color, and
// guage01 swaps two letters of gauge01 while keeping its number. Both get a "did you mean". zorder
// is near no known key, so it gets none.
const NoteCase parse_note_cases[] = {
    {"UnknownKeyWithItsNearestKnownOne", "[Window00]\nbackround_color=1,2,3\ngauge00=Vantle2, 1, 1\n", 2,
     "backround_color= is not a key of a window; [Window00] keeps it, but the host does not use it (did you mean background_color=?)"},
    {"MisspeltGaugeLine", "[Window00]\ngauge00=Vantle2, 1, 1\nguage01=Vantle2, 1, 1\n", 3, "(did you mean gauge01=?)"},
    {"UnknownKeyNearNothing", "[Window00]\ngauge00=Vantle2, 1, 1\nzorder=4\n", 3,
     "zorder= is not a key of a window; [Window00] keeps it, but the host does not use it"},
};

class PanelFileNote : public ::testing::TestWithParam<NoteCase> {};

// note.describe(path) must begin with "path:line: warning: ". rfind(prefix, 0) == 0 tests for that
// prefix.
TEST_P(PanelFileNote, StandsAtItsLine) {
    host::PanelFile file = host::parse_panel_file(GetParam().text, "t/panel.cfg");
    ASSERT_EQ(file.notes.size(), 1u);
    const host::PanelNote& note = file.notes[0];
    EXPECT_EQ(note.line, GetParam().line);
    EXPECT_EQ(note.severity, host::PanelNote::Severity::warning);
    EXPECT_NE(note.text.find(GetParam().words), std::string::npos) << note.text;
    EXPECT_EQ(note.describe("t/panel.cfg").rfind("t/panel.cfg:" + std::to_string(GetParam().line) + ": warning: ", 0), 0u)
        << note.describe("t/panel.cfg");
}

INSTANTIATE_TEST_SUITE_P(PanelFile, PanelFileNote, ::testing::ValuesIn(parse_note_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every window key the host knows gives no note, and neither does a key in [Window Titles] or in
// the unknown [Vcockpit01] section. notes[0] is read only when the expectation fails, that is,
// when there is a note.
TEST(PanelFile, KnownKeysGiveNoNote) {
    host::PanelFile file = host::parse_panel_file(
        "[Window Titles]\nwindow00=x\n[Window00]\nfile=a.bmp\nbackground_color=1,2,3\nsize_mm=5,5\nposition=1\n"
        "visible=1\nident=7\ngauge00=Vantle2, 1, 1\n[Vcockpit01]\nanything=1\n",
        "test.cfg");
    EXPECT_TRUE(file.notes.empty()) << file.notes[0].text;
}

// Each box is a gauge key with the x, y, width and height it is drawn at.
struct PlacementCase {
    const char* name;
    std::vector<host::PlacedBox> boxes;  // in a 400 x 300 window
    std::vector<std::string> expected;   // each note's gauge and words, in order
};

// In "InsideAndApart", the second box covers x 100 to 399 and y 0 to 299: it touches the first box
// and the window's edges but crosses neither. In "OnePixelOver", 401 wide leaves 400 seen. In
// "Overlapping", 0..99 against 90..109 gives 10 columns, and 0..99 against 95..120 gives 5 rows.
const PlacementCase placement_cases[] = {
    {"InsideAndApart", {{"gauge00", {0, 0, 100, 100}}, {"gauge01", {100, 0, 300, 300}}}, {}},
    {"WhollyOutside", {{"gauge00", {900, 10, 303, 306}}},
     {"gauge00: gauge00 at 900,10 (303 × 306) lies wholly outside [Window00] (400 × 300): nothing of it is seen"}},
    {"OnePixelOver", {{"gauge00", {0, 0, 401, 300}}},
     {"gauge00: gauge00 at 0,0 (401 × 300) reaches outside [Window00] (400 × 300): only 400 × 300 of it is seen"}},
    {"AboveTheTop", {{"gauge00", {0, -5, 20, 26}}}, {"gauge00: gauge00 at 0,-5 (20 × 26) reaches outside"}},
    {"Overlapping", {{"gauge00", {0, 0, 100, 100}}, {"gauge01", {90, 95, 20, 26}}},
     {"gauge01: gauge01 overlaps gauge00 (line 2) by 10 × 5 pixels, and is drawn over it"}},
};

class PlacementNotes : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementNotes, SayWhereAGaugeCannotBeSeenWhole) {
    host::PanelFile file = host::parse_panel_file("[Window00]\ngauge00=a, 0, 0\ngauge01=b, 0, 0\n", "test.cfg");
    auto notes = host::placement_notes(file.windows[0], 400, 300, GetParam().boxes);
    ASSERT_EQ(notes.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        std::string seen = notes[i].gauge + ": " + notes[i].text;
        // Prefix match: a note's text may go on past the expected words.
        EXPECT_EQ(seen.rfind(GetParam().expected[i], 0), 0u) << seen;
        // Each note carries the line of the gauge it names.
        EXPECT_EQ(notes[i].line, notes[i].gauge == "gauge00" ? 2 : 3);
    }
}

INSTANTIATE_TEST_SUITE_P(PanelFile, PlacementNotes, ::testing::ValuesIn(placement_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no folder given, the panel's gauges folder is searched, then Gauges and dist beside the
// panel's folder, then the panel's own folder. The error names all of them, in that order, with
// forward slashes.
TEST(PanelFile, AMissingModuleNamesEveryFolderSearched) {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "panel_lookup_test";
    // Cleared first, so a leftover from an earlier run cannot change what is found.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "t" / "gauges");
    host::PanelFile file = host::parse_panel_file("[Window00]\ngauge00=Nothing.Here, 1, 1\n", root / "t" / "panel.cfg");
    try {
        host::find_module(file, file.windows[0].gauges[0], host::module_folders(file.path, std::nullopt));
        FAIL() << "found";
    } catch (const host::PanelFileError& error) {
        std::string t = (root / "t").generic_string();
        EXPECT_EQ(error.line, 2);
        EXPECT_EQ(error.text, "gauge00: no Nothing.Here.gau in any of " + t + "/gauges, " + root.generic_string() +
                                  "/Gauges, " + root.generic_string() + "/dist, " + t);
    }
    std::filesystem::remove_all(root);
}

TEST(PanelFile, ABadBitmapIsAnErrorAtItsLineWithOneKindOfSlash) {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "panel_bitmap_test";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "t");
    // A file with the bitmap's name whose bytes are not a bitmap.
    std::ofstream(root / "t" / "panel_bg.bmp") << "not a bitmap";
    host::PanelFile file =
        host::parse_panel_file("[Window00]\n\nfile=panel_bg.bmp\ngauge00=Vantle2, 1, 1\n", root / "t" / "panel.cfg");
    try {
        host::read_window_bitmap(file, file.windows[0]);
        FAIL() << "read";
    } catch (const host::PanelFileError& error) {
        std::string what = error.what();
        EXPECT_EQ(error.line, 3);
        EXPECT_EQ(what.rfind((root / "t" / "panel.cfg").generic_string() + ":3: file=panel_bg.bmp: ", 0), 0u) << what;
        // The message, path included, holds no backslash, even where the platform separator is
        // one.
        EXPECT_EQ(what.find('\\'), std::string::npos) << what;
    }
    std::filesystem::remove_all(root);
}

}  // namespace
