// The panelhost commands, run in process: outputs, errors and exit codes,
// and check on a corpus of modules with one fault each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "commands.h"
#include "json.h"
#include "module_report.h"
#include "panel_host.h"

namespace {

// The result of one in-process run: the exit status and everything written to both streams.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the command with string streams as its output and error, so each test sees all the output
// and the status together.
Outcome panelhost(std::vector<std::string> arguments) {
    std::ostringstream out, err;
    int status = host::cli::run_panelhost(arguments, out, err);
    return {status, out.str(), err.str()};
}

// True when part occurs anywhere in text.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Width and height from a PNG file's header.
std::pair<int, int> png_size(const std::string& path) {
    // A PNG starts with an 8-byte signature whose bytes 1 to 3 are PNG, and its first chunk stores
    // width and height at offsets 16 and 20.
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    // A short file or a wrong signature gives 0 by 0, which matches no expected size.
    if (!file || header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
    // Reads the four bytes at the offset as a big-endian number, as PNG stores it.
    auto word = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    return {word(16), word(20)};
}

// The panel source folder is joined to the path at compile time.
const std::string default_panel = PANEL_SOURCE_DIR "/panels/default.cfg";

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;  // in the error output
};

// Every command line that cannot be run exits 2 before any module is
// loaded, and says what to change.
const UsageCase usage_cases[] = {
    {"nothing", {}, 2, "usage: panelhost COMMAND"},
    {"unknown_command", {"draw"}, 2, "unknown command \"draw\"\n"},
    {"misspelt_render", {"rendr", MODULE_AIRSPEED_GAUGE}, 2, "unknown command \"rendr\"; did you mean `render`?"},
    {"misspelt_check", {"chek"}, 2, "did you mean `check`?"},
    {"misspelt_sweep", {"sweeep"}, 2, "did you mean `sweep`?"},
    {"misspelt_live", {"lvie"}, 2, "did you mean `live`?"},
    {"unknown_program_option", {"--colour"}, 2, "--colour"},
    {"unknown_option", {"render", MODULE_AIRSPEED_GAUGE, "--colour", "-o", "x.png"}, 2, "unknown option --colour"},
    {"option_without_value", {"render", MODULE_AIRSPEED_GAUGE, "-o"}, 2, "--output"},
    {"render_without_output", {"render", MODULE_AIRSPEED_GAUGE}, 2, "-o OUT.png"},
    {"render_nothing", {"render", "-o", "x.png"}, 2, "name a module file (one gauge at 0, 0) or a panel file"},
    {"render_two_modules", {"render", MODULE_AIRSPEED_GAUGE, MODULE_RADTEMP_GAUGE, "-o", "x.png"}, 2, "name one"},
    {"bad_set", {"render", MODULE_AIRSPEED_GAUGE, "--set", "0x3D", "-o", "x.png"}, 2, "TOKEN=VALUE"},
    {"bad_token", {"render", MODULE_AIRSPEED_GAUGE, "--set", "0xZZ=1", "-o", "x.png"}, 2, "is not a token"},
    {"word_from_text", {"render", MODULE_COM_GAUGE, "--set", "0x17=1.5", "-o", "x.png"}, 2, "holds a 32-bit word"},
    {"number_from_text", {"render", MODULE_AIRSPEED_GAUGE, "--set", "0x3D=fast", "-o", "x.png"}, 2, "not one"},
    {"bad_click", {"render", MODULE_AIRSPEED_GAUGE, "--click", "4", "-o", "x.png"}, 2, "X,Y"},
    {"zero_frames", {"render", MODULE_AIRSPEED_GAUGE, "--frames", "0", "-o", "x.png"}, 2, "--frames must be"},
    {"call_timeout", {"render", MODULE_AIRSPEED_GAUGE, "--call-timeout", "0", "-o", "x.png"}, 2,
     "--call-timeout must be from 0.1 to 3600 seconds"},
    {"option_of_another_command", {"check", "--frames", "3", MODULE_AIRSPEED_GAUGE}, 2, "this command takes no --frames option"},
    {"check_nothing", {"check"}, 2, "name the module files or panel files to check"},
    {"sweep_without_var", {"sweep", MODULE_AIRSPEED_GAUGE, "-o", "x.png"}, 2, "needs --var"},
    {"sweep_steps", {"sweep", MODULE_AIRSPEED_GAUGE, "--var", "0x3D", "--from", "0", "--to", "1", "--steps", "401",
                     "-o", "x.png"}, 2, "--steps must be a whole number from 1 to 400"},
    {"panel_of_a_module", {"panel", MODULE_AIRSPEED_GAUGE, "-o", "x.png"}, 2, "panel takes a panel file"},
    {"bench_click", {"bench", MODULE_AIRSPEED_GAUGE, "--click", "1,1"}, 2, "no --click"},
    {"bench_output_without_render", {"bench", MODULE_AIRSPEED_GAUGE, "-o", "x.png"}, 2, "for bench --render"},
    {"soak_click", {"soak", MODULE_SWITCH_GAUGE, "--click", "1,1"}, 2, "this command takes no --click option"},
    {"soak_cycles", {"soak", MODULE_SWITCH_GAUGE, "--cycles", "-1"}, 2, "--cycles must be"},
    {"soak_nothing", {"soak"}, 2, "name a panel file, or module files"},
    {"missing_module", {"render", "no_such.gau", "-o", "x.png"}, 2, "no_such.gau: no such file"},
    {"missing_module_among_others", {"check", MODULE_SWITCH_GAUGE, "no_such.gau"}, 2, "no_such.gau: no such file"},
    {"missing_panel", {"panel", "no_such.cfg", "-o", "x.png"}, 2, "no_such.cfg: no such file"},
    {"missing_gauges_folder", {"panel", default_panel, "--gauges", "no_such_folder", "-o", "x.png"}, 2,
     "--gauges no_such_folder: no such folder"},
    {"unwritable_output", {"render", MODULE_AIRSPEED_GAUGE, "-o", "no_such_folder/x.png"}, 2,
     "cannot write no_such_folder"},
    {"window_of_a_module", {"render", MODULE_AIRSPEED_GAUGE, "--window", "1", "-o", "x.png"}, 2, "--window is for panel"},
    {"window_number", {"panel", default_panel, "--window", "x", "-o", "x.png"}, 2, "--window must be"},
    {"live_nothing", {"live"}, 2, "name a panel file, or module files"},
    {"live_port", {"live", MODULE_SWITCH_GAUGE, "--port", "0"}, 2, "--port must be a whole number from 1 to 65535"},
    {"live_rate", {"live", MODULE_SWITCH_GAUGE, "--rate", "fast"}, 2, "--rate must be from 0.5 to 200"},
    {"live_sound", {"live", MODULE_SWITCH_GAUGE, "--sound", "loud"}, 2, "--sound takes \"device\""},
    {"live_option_of_another_command", {"live", MODULE_SWITCH_GAUGE, "--frames", "2"}, 2, "this command takes no --frames option"},
    {"live_missing_module", {"live", "no_such.gau"}, 2, "no_such.gau: no such file"},
};

class CommandLine : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLine, FailsWithAClearMessage) {
    // x.png is removed first so the last check shows the failing run wrote nothing.
    std::filesystem::remove("x.png");
    Outcome run = panelhost(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    // The message only has to occur somewhere in the error output.
    EXPECT_TRUE(has(run.err, GetParam().message)) << "expected \"" << GetParam().message << "\" in: " << run.err;
    // A usage error writes nothing to the standard output.
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists("x.png"));
}

// Each row's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Errors, CommandLine, ::testing::ValuesIn(usage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, AnUnknownCommandFarFromEveryNameGetsNoGuess) {
    // xyzzy is far from every command name, so no guess is offered.
    Outcome run = panelhost({"xyzzy"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has(run.err, "unknown command \"xyzzy\"\n")) << run.err;
    EXPECT_FALSE(has(run.err, "did you mean")) << run.err;
}

TEST(CommandLine, PrintsTheVersion) {
    Outcome run = panelhost({"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    // regex_match needs the whole output to be three dotted numbers and one newline.
    EXPECT_TRUE(std::regex_match(run.out, std::regex("panelhost [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << run.out;
}

TEST(CommandLine, ProgramHelpListsEveryCommand) {
    // The three spellings of help must each give the same command list.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        Outcome run = panelhost(arguments);
        EXPECT_EQ(run.status, 0) << arguments[0];
        EXPECT_TRUE(run.out.starts_with("usage: panelhost COMMAND")) << run.out;
        // Each line only has to appear somewhere in the help.
        for (const char* line : {"--version", "  check MODULE.gau...", "  render MODULE.gau -o OUT.png", "  trace ",
                                 "  sweep ", "  panel ", "  bench ", "  soak ", "  live PANEL.cfg|MODULE.gau..."})
            EXPECT_TRUE(has(run.out, line)) << "expected \"" << line << "\" in:\n" << run.out;
    }
}

// Each command's help: its synopsis first, what it does, then its operands
// and options in the one layout every command shares.
struct HelpCase {
    const char* command;
    std::vector<const char*> lines;  // each the start of a line of the help
};

// The starts of lines each command's help must contain, beyond the shared layout.
const HelpCase help_cases[] = {
    {"check", {"usage: panelhost check [--json] MODULE.gau|PANEL.cfg...", "Loads each module, checks every record",
               "  MODULE.gau|PANEL.cfg...\n                        the module files or panel files to check",
               "  --json                write one JSON object"}},
    {"render", {"usage: panelhost render MODULE.gau|PANEL.cfg -o OUT.png [options]",
                "  -o,--output OUT.png   the picture to write",
                "  --set TOKEN=VALUE     set a host variable first (repeatable); TOKEN hex (0x3D) or",
                "                        decimal; VALUE a number, or a 32-bit word for 0x10, 0x12, 0x17",
                "  --click X,Y           click there (repeatable), each followed by a cycle",
                "  --frames N            update and draw cycles after the clicks (default 1)",
                "  --areas               outline every registered mouse area",
                "  --call-timeout SECONDS"}},
    {"trace", {"usage: panelhost trace MODULE.gau|PANEL.cfg [options]", "Runs as render does", "  --set TOKEN=VALUE"}},
    {"sweep", {"usage: panelhost sweep MODULE.gau|PANEL.cfg --var TOKEN --from A --to B --steps N -o SHEET.png",
               "  -o,--output SHEET.png the contact sheet to write", "  --var TOKEN", "  --from A", "  --to B",
               "  --steps N"}},
    {"panel", {"usage: panelhost panel PANEL.cfg -o OUT.png [--gauges DIR] [--window N] [options]",
               "  PANEL.cfg             a panel file", "  --gauges DIR          where a panel file's modules are",
               "  --window N            draw [WindowNN] (default: the file's first window)"}},
    {"bench", {"usage: panelhost bench PANEL.cfg|MODULE.gau [--frames N] [--runs R] [--json]",
               "       panelhost bench PANEL.cfg|MODULE.gau --render -o OUT.png", "  --render", "  --runs R",
               "  --frames N            frames of each kind a run (default 100)"}},
    {"soak", {"usage: panelhost soak PANEL.cfg|MODULE.gau... [--cycles N] [--clicks N]", "  --cycles N", "  --clicks N"}},
    {"live", {"usage: panelhost live PANEL.cfg|MODULE.gau... [--port N] [--rate HZ] [--bind ADDRESS]",
              "  --port N              the port (default 8098, or the next free one)",
              "  --rate HZ             gauge cycles a second (default 18, the simulator's)",
              "  --bind ADDRESS        the address to listen on (default 127.0.0.1)",
              "  --gauges DIR", "  --sound device        also play the gauges' sounds"}},
};

class CommandHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(CommandHelp, HasTheSharedLayout) {
    // Both help flags are checked after the command.
    for (const char* flag : {"--help", "-h"}) {
        Outcome run = panelhost({GetParam().command, flag});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string& help = run.out;
        EXPECT_TRUE(help.starts_with(std::string("usage: panelhost ") + GetParam().command)) << help;
        // The sections, in this order, in every command's help.
        std::size_t operands = help.find("\nOperands:\n"), options = help.find("\nOptions:\n");
        EXPECT_NE(operands, std::string::npos) << help;
        EXPECT_NE(options, std::string::npos) << help;
        EXPECT_LT(operands, options) << help;
        // The help line, spacing included, is the same in every command.
        EXPECT_TRUE(has(help, "\n  -h,--help             print this help and stop\n")) << help;
        // A listed line matches only at the start of a line: after a newline, or at the very start
        // of the help.
        for (const char* line : GetParam().lines)
            EXPECT_TRUE(has(help, std::string("\n") + line) || help.starts_with(line))
                << "expected a line starting \"" << line << "\" in:\n" << help;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandHelp, ::testing::ValuesIn(help_cases),
                         [](const auto& info) { return std::string(info.param.command); });

// A module file is told from a panel file by its extension in any case,
// as Windows reads file names.
TEST(CommandLine, ReadsAModuleFileWhateverTheCaseOfItsExtension) {
    // Upper- and mixed-case extensions are both read as modules.
    for (const char* name : {"upper_case.GAU", "mixed_case.Gau"}) {
        std::filesystem::remove(name);
        std::filesystem::copy_file(MODULE_SWITCH_GAUGE, name);
        std::filesystem::remove("case.png");
        Outcome render = panelhost({"render", name, "-o", "case.png"});
        EXPECT_EQ(render.status, 0) << name << ": " << render.err;
        // 20 by 26 is the switch's size, so the file was rendered as a module.
        EXPECT_EQ(png_size("case.png"), std::make_pair(20, 26)) << name;
        Outcome panel = panelhost({"panel", name, "-o", "case.png"});
        // panel still refuses it as a module file.
        EXPECT_EQ(panel.status, 2) << name;
        EXPECT_TRUE(has(panel.err, "panel takes a panel file")) << panel.err;
    }
}

// An option given before the module leaves the module the operand, and a
// value that starts with a minus sign is a value, not an option.
TEST(CommandLine, ReadsOptionsWhereverTheyStand) {
    std::filesystem::remove("before.png");
    // The options come before the module, and --frames is given in its joined form.
    Outcome run = panelhost({"render", "--set", "0x3D=100", "--frames=2", MODULE_AIRSPEED_GAUGE, "-o", "before.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    // 303 by 306 is the airspeed gauge's picture size.
    EXPECT_EQ(png_size("before.png"), std::make_pair(303, 306));
    // -10 and -5,3 are read as option values even though they start with a minus sign.
    Outcome negative = panelhost({"sweep", MODULE_SWITCH_GAUGE, "--var", "0x3D", "--from", "-10", "--to", "10",
                                  "--steps", "2", "--click", "-5,3", "-o", "before.png"});
    EXPECT_EQ(negative.status, 0) << negative.err;
}

TEST(Check, ReportsTheRecordsOfEverySoundModule) {
    Outcome run = panelhost({"check", MODULE_AIRSPEED_GAUGE, MODULE_RADTEMP_GAUGE, MODULE_ADF_GAUGE, MODULE_COM_GAUGE,
                         MODULE_SWITCH_GAUGE});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Each text must occur somewhere in the combined report of the five modules.
    for (const char* part : {"gauge: Tovik.Barrik.airspeed", "nominal_size: 311", "gauge: Vantle2", "size: 20, 26",
                             "kind: NeedleElement", "mark: 123, 266", "kind: StringElement", "font_name: Courier New",
                             "help_id: 0xA709", "event_id: 0x10136", "type: WAV", "name: KLICK",
                             "ProductName: Open Panel Gauges", "filled: the host's PanelServices",
                             "USER32.dll!wsprintfA"})
        EXPECT_TRUE(has(run.out, part)) << "expected \"" << part << "\"";
}

TEST(Check, WritesOneJsonObjectPerModule) {
    Outcome run = panelhost({"check", "--json", MODULE_SWITCH_GAUGE, MODULE_ADF_GAUGE});
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Each output line is one JSON object.
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
        // Both modules pass, with no defects.
        EXPECT_TRUE(has(line, "\"sound\":true")) << line;
        EXPECT_TRUE(has(line, "\"defects\":[]")) << line;
    }
    EXPECT_EQ(count, 2);
}

// A truncated copy of a real module, made here.
std::string truncated_module() {
    // Reads the whole fixture module into memory.
    std::ifstream in(MODULE_FIXTURE_GAUGE, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string path = "truncated_gauge.gau";
    // Writes only the first third of the bytes (the division rounds down), so the module is cut
    // short.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 3));
    return path;
}

struct MalformedCase {
    const char* name;
    std::string module;
    const char* record_and_field;  // as the defect names them
};

TEST(Check, NamesTheRecordAndFieldOfEveryMalformedModuleAndGoesOn) {
    // Each row names one malformed module and the record and field its defect must name.
    const MalformedCase cases[] = {
        {"truncated", truncated_module(), "file.path"},
        {"linkage_id", MODULE_MALFORMED_LINKAGE_ID, "Linkage.linkage_id"},
        {"cycle", MODULE_MALFORMED_CYCLE, "next_elements"},
        {"endless list", MODULE_MALFORMED_ENDLESS, "next_elements"},
        {"outside", MODULE_MALFORMED_OUTSIDE, "element_list"},
        {"unknown kind", MODULE_MALFORMED_KIND, "element_kind"},
    };
    for (const auto& malformed : cases) {
        Outcome run = panelhost({"check", malformed.module});
        // A defective module gives status 1, unlike a usage error's 2.
        EXPECT_EQ(run.status, 1) << malformed.name;
        EXPECT_TRUE(has(run.out, malformed.record_and_field))
            << malformed.name << ": expected " << malformed.record_and_field << " in:\n" << run.out;
        EXPECT_TRUE(has(run.out, "result: DEFECTIVE")) << malformed.name;
        Outcome json = panelhost({"check", "--json", malformed.module});
        EXPECT_EQ(json.status, 1) << malformed.name;
        EXPECT_TRUE(has(json.out, "\"sound\":false")) << json.out;
        // render refuses it the same way.
        Outcome render = panelhost({"render", malformed.module, "-o", "malformed.png"});
        EXPECT_EQ(render.status, 1) << malformed.name << render.err;
        EXPECT_TRUE(has(render.err, "refuses the module")) << render.err;
    }
    // One bad module among good ones: all are reported, the status is 1.
    Outcome mixed = panelhost({"check", MODULE_MALFORMED_KIND, MODULE_SWITCH_GAUGE});
    EXPECT_EQ(mixed.status, 1);
    // The good module after the bad one is still reported.
    EXPECT_TRUE(has(mixed.out, "gauge: Vantle2")) << mixed.out;
}

// Loading a module checks its records; the report is made from that one
// load. Each load makes a private copy of the file, so the copies count
// the loads.
TEST(Check, LoadsAndChecksEachModuleOnce) {
    for (const std::string& module : {std::string(MODULE_SWITCH_GAUGE), std::string(MODULE_MALFORMED_KIND)}) {
        std::filesystem::path copies = std::filesystem::absolute("check_once_copies");
        std::filesystem::remove_all(copies);
        {
            host::PanelHost host;
            // Every load makes its copy in this folder.
            host.keep_copies_in(copies);
            // The block ends the host's life before the copies are counted.
            host::report_module(host, module);
        }
        std::size_t loads = 0;
        // Each load makes one directory in the folder, so the directories count the loads.
        for (const auto& entry : std::filesystem::directory_iterator(copies)) loads += entry.is_directory();
        // Both a good and a defective module must be loaded exactly once.
        EXPECT_EQ(loads, 1u) << module << " was loaded " << loads << " times";
    }
}

TEST(Render, WritesThePictureAtTheGaugesSize) {
    std::filesystem::remove("airspeed.png");
    Outcome run = panelhost({"render", MODULE_AIRSPEED_GAUGE, "--set", "0x3D=100", "--frames", "3", "-o", "airspeed.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The picture is the airspeed gauge's size, 303 by 306.
    EXPECT_EQ(png_size("airspeed.png"), std::make_pair(303, 306));
    Outcome areas = panelhost({"render", MODULE_ADF_GAUGE, "--areas", "-o", "adf_areas.png"});
    EXPECT_EQ(areas.status, 0) << areas.err;
    auto [width, height] = png_size("adf_areas.png");
    EXPECT_GE(width, 350);
    // Worked: 90 + 11 × 12 + 6 = 228 rows of pixels.
    EXPECT_EQ(height, 90 + 11 * 12 + 6) << "the picture and a legend line for each of the 11 areas";
    Outcome miss = panelhost({"render", MODULE_AIRSPEED_GAUGE, "--click", "5,5", "-o", "airspeed.png"});
    EXPECT_EQ(miss.status, 0);
    // A click that hits nothing only warns, and the status stays 0.
    EXPECT_TRUE(has(miss.err, "the click at 5,5 hit no mouse area")) << miss.err;
}

TEST(Trace, PrintsServicesCallbacksKeyEventsAndVariablesAsJsonLines) {
    // 0x17 is set as a word and a click sent at 83,40, so the variable, callback and key-event
    // lines all appear.
    Outcome run = panelhost({"trace", MODULE_COM_GAUGE, "--set", "0x17=0x2270", "--click", "83,40"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* part : {"{\"kind\":\"variable\",\"call\":\"variable\",\"args\":[\"0x17\",\"0x2270\"]",
                             "\"call\":\"gauge_install\"", "\"call\":\"install_elements\"",
                             "\"kind\":\"callback\",\"call\":\"value_callback\"", "\"call\":\"string_callback\"",
                             "\"call\":\"mouse_handler\"", "\"kind\":\"key_event\",\"call\":\"key_event\",\"args\":[\"0x100AB\"",
                             "\"call\":\"gauge_kill\""})
        EXPECT_TRUE(has(run.out, part)) << "expected " << part;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) EXPECT_TRUE(line.front() == '{' && line.back() == '}') << line;
}

TEST(Sweep, PutsEveryFrameOnOneSheet) {
    // Five frames of 20 by 26 in three columns take two rows; the sheet is expected at 84 by 102.
    Outcome run = panelhost({"sweep", MODULE_SWITCH_GAUGE, "--var", "0x3D", "--from", "0", "--to", "100", "--steps", "5",
                         "-o", "sweep.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Three columns, two rows of 20 x 26 frames with their labels.
    EXPECT_EQ(png_size("sweep.png"), std::make_pair(6 + 3 * (20 + 6), 6 + 2 * (26 + 16 + 6)));
    Outcome words = panelhost({"sweep", MODULE_COM_GAUGE, "--var", "0x17", "--from", "-1", "--to", "5", "--steps", "2",
                           "-o", "sweep.png"});
    // 0x17 holds a 32-bit word, so a sweep from -1 is a usage error.
    EXPECT_EQ(words.status, 2) << "a word cannot be negative";
}

TEST(Panel, DrawsTheWindowAsked) {
    std::filesystem::path folder = std::filesystem::path(MODULE_ADF_GAUGE).parent_path();
    std::string panel = "two_windows.cfg";
    // Two windows, each holding the ADF gauge; the second window is 120 by 80.
    std::ofstream(panel) << "[Window00]\nsize_mm=400,300\ngauge00=Tovik.Vessa.adf, 0, 0\n"
                            "[Window01]\nsize_mm=120,80\ngauge00=Tovik.Vessa.adf, 10, 10, 100\n";
    Outcome first = panelhost({"panel", panel, "--gauges", folder.string(), "-o", "window.png"});
    EXPECT_EQ(first.status, 0) << first.err;
    // Without --window the first window is drawn, at 400 by 300.
    EXPECT_EQ(png_size("window.png"), std::make_pair(400, 300));
    Outcome second = panelhost({"panel", panel, "--gauges", folder.string(), "--window", "1", "-o", "window.png"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(png_size("window.png"), std::make_pair(120, 80));
    Outcome none = panelhost({"panel", panel, "--gauges", folder.string(), "--window", "2", "-o", "window.png"});
    EXPECT_EQ(none.status, 1);
    // A missing window gives status 1 and lists the windows the file has.
    EXPECT_TRUE(has(none.err, "no [Window02] section (its windows: 0, 1)")) << none.err;
}

TEST(Bench, PrintsTimesPerGaugeThePanelAndTheCopy) {
    std::filesystem::path folder = std::filesystem::path(MODULE_ADF_GAUGE).parent_path();
    std::string panel = "bench_panel.cfg";
    std::ofstream(panel) << "[Window00]\ngauge00=Tovik.Vessa.adf, 0, 0\ngauge01=Tovik.Vessa.com, 0, 100\n";
    Outcome run = panelhost({"bench", panel, "--gauges", folder.string(), "--frames", "20"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Worked: a 350 by 190 panel at 4 bytes a pixel is 266000 bytes for one copy.
    for (const char* part : {"panel 350 x 190, 20 frames; one frame buffer copy (266000 bytes)", "Tovik.Vessa.adf",
                             "Tovik.Vessa.com", "whole panel"})
        EXPECT_TRUE(has(run.out, part)) << "expected \"" << part << "\" in:\n" << run.out;
}

// A short bench as a smoke test: no timing is judged, but the JSON holds
// every figure, for the panel and for each gauge, both kinds of frame.
TEST(Bench, JsonHoldsEveryFigureForThePanelAndEachGauge) {
    std::filesystem::path folder = std::filesystem::path(MODULE_ADF_GAUGE).parent_path();
    std::string panel = "bench_panel.cfg";
    std::ofstream(panel) << "[Window00]\ngauge00=Tovik.Vessa.adf, 0, 0\ngauge01=Tovik.Vessa.com, 0, 100\n";
    Outcome run = panelhost({"bench", panel, "--gauges", folder.string(), "--frames", "3", "--runs", "3", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    host::Json result = host::Json::parse(run.out);
    // Each figure needs non-negative median, spread and ratio, and the ratio must equal the median
    // over the copy time.
    auto expect_figure = [](const host::Json& figure, const std::string& where, double copy) {
        ASSERT_TRUE(figure.is_object()) << where;
        for (const char* key : {"median_us", "spread_us", "ratio"}) {
            ASSERT_TRUE(figure.contains(key) && figure[key].is_number()) << where << " has no " << key;
            EXPECT_GE(figure[key].get<double>(), 0.0) << where << "." << key;
        }
        // The tolerance scales with the ratio, so large ratios are compared relatively.
        EXPECT_NEAR(figure["ratio"].get<double>(), figure["median_us"].get<double>() / copy,
                    1e-9 * (1 + figure["ratio"].get<double>()))
            << where << ": the ratio is the median over the copy";
    };
    ASSERT_TRUE(result["copy_us"].is_number());
    double copy = result["copy_us"].get<double>();
    EXPECT_GT(copy, 0.0);
    // 350 × 190 × 4 = 266000 bytes, as in the text output.
    EXPECT_EQ(result["copy_bytes"], 350 * 190 * 4);
    EXPECT_EQ(result["frames"], 3);
    EXPECT_EQ(result["runs"], 3);
    for (const char* kind : {"all_changing", "idle"}) {
        expect_figure(result["panel"][kind], std::string("panel.") + kind, copy);
        expect_figure(result["panel"][kind]["compose"], std::string("panel.") + kind + ".compose", copy);
    }
    // Exactly the two gauges of the panel are reported.
    ASSERT_EQ(result["gauges"].size(), 2u);
    for (const char* name : {"Tovik.Vessa.adf", "Tovik.Vessa.com"}) {
        ASSERT_TRUE(result["gauges"].contains(name)) << name;
        for (const char* kind : {"all_changing", "idle"}) {
            std::string where = std::string(name) + "." + kind;
            const host::Json& figure = result["gauges"][name][kind];
            expect_figure(figure, where, copy);
            // Each gauge's figure also splits into routines and picture, both with the same keys.
            expect_figure(figure["routines"], where + ".routines", copy);
            expect_figure(figure["picture"], where + ".picture", copy);
        }
    }
    // The plain text shows the same rows.
    Outcome text = panelhost({"bench", panel, "--gauges", folder.string(), "--frames", "2", "--runs", "1"});
    EXPECT_EQ(text.status, 0) << text.err;
    for (const char* part : {"all changing", "idle", "update, generate, draw", "composed panel picture", "whole panel"})
        EXPECT_TRUE(has(text.out, part)) << "expected \"" << part << "\" in:\n" << text.out;
}

TEST(Bench, TimesTheRenderCommandToThePngWritten) {
    std::filesystem::remove("bench_render.png");
    Outcome run = panelhost({"bench", MODULE_COM_GAUGE, "--render", "--set", "0x17=0x2270", "-o", "bench_render.png",
                             "--runs", "2", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The COM gauge renders at 350 by 90.
    EXPECT_EQ(png_size("bench_render.png"), std::make_pair(350, 90));
    host::Json result = host::Json::parse(run.out);
    EXPECT_EQ(result["runs"], 2);
    // Every phase of the render must report a positive median.
    for (const char* part : {"command", "load", "cycles", "picture", "png", "unload"}) {
        ASSERT_TRUE(result[part]["median_us"].is_number()) << part;
        EXPECT_GT(result[part]["median_us"].get<double>(), 0.0) << part;
    }
    // --render without -o is a usage error.
    Outcome missing = panelhost({"bench", MODULE_COM_GAUGE, "--render"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(has(missing.err, "-o OUT.png")) << missing.err;
}

}  // namespace
