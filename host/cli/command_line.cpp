/*
 * Builds the panelhost command line on CLI11: one subcommand per entry of command_texts, each
 * given only the option groups its bit set names, with every value written into one shared
 * Options. parse_command_line deals with no arguments, the word help and unknown command names
 * before CLI11 sees the line. It then turns each CLI11, value or file error into a message and a
 * usage status, and checks what the parser leaves open: leftover arguments, --token with
 * --no-token, and operands that are not files. HelpLayout lays out every help page from the same
 * texts.
 */
#include "command_line.h"
#include "edit_distance.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#ifndef PANELHOST_VERSION
#error "PANELHOST_VERSION comes from the build (cmake/ProjectVersion.cmake)"
#endif

namespace host::cli {

namespace {

// ---------------------------------------------------------------------------
// The commands' texts. The formatter below lays every command's help out from
// these the same way: the synopsis, what the command does, its operands and
// its options.

// Which options a command takes.
enum OptionSet : unsigned {
    // Bits combined with | in CommandText::options; declare tests each with & and adds that group
    // of options to the command.
    take_output = 1,
    take_set = 2,
    take_cycles = 4,    // --click, --frames
    take_areas = 8,
    take_json = 16,
    take_sweep = 32,
    take_soak = 64,     // --cycles, --clicks
    take_bench = 128,   // --render, --runs
    take_gauge_process = 256,  // --call-timeout
    take_live = 512,    // --port, --rate, --bind, --sound
    take_gauges = 1024,
    take_window = 2048,
    take_test = 4096,   // --update, --junit, --out
};

// name must match the word typed, since text_of and the subcommands both go by it; operands_help
// also ends the message given when no operand is named.
struct CommandText {
    const char* name;
    const char* operands;  // the operands' type, as the help shows it
    const char* operands_help;
    const char* output;    // what -o writes, for those that take it
    unsigned options;
    const char* listed;    // its line in the list of commands
    const char* synopsis;
    const char* description;
};

// The options shared by the commands that build a scene; render, trace, sweep, panel and bench add
// their own bits to it.
constexpr unsigned scene = take_set | take_gauges | take_window | take_cycles | take_gauge_process;

// The order here is the order of the help's command list and of the subcommands. nearest_command
// walks it too, and on a tie in edit distance the earlier name wins.
const CommandText command_texts[] = {
    {"check", "MODULE.gau|PANEL.cfg...", "the module files or panel files to check", nullptr, take_json | take_gauge_process,
     "check MODULE.gau...           the records, resources and defects of each module",
     "usage: panelhost check [--json] MODULE.gau|PANEL.cfg...\n",
     "Loads each module, checks every record before calling any of it, installs its\n"
     "gauge to read the mouse list, and reports the gauge name, nominal size, element\n"
     "tree, scales, mouse list, resources, version strings and import tables, then\n"
     "every defect, each naming its record and field. --json writes one JSON object\n"
     "per module, one a line. A panel file is loaded window by window as panel loads\n"
     "it, and each warning and error it gives is reported at its line. Exit status 1\n"
     "when any module has a defect or any panel file an error.\n"},
    {"render", "MODULE.gau|PANEL.cfg", "a module file (one gauge at 0, 0) or a panel file", "the picture to write", take_output | scene | take_areas,
     "render MODULE.gau -o OUT.png  the gauge as a pilot sees it (--set, --click, --frames, --areas)",
     "usage: panelhost render MODULE.gau|PANEL.cfg -o OUT.png [options]\n",
     "Installs and initializes the gauge, applies the settings and clicks between\n"
     "update and draw cycles, and writes what a pilot would see as a PNG file.\n"},
    {"trace", "MODULE.gau|PANEL.cfg", "a module file (one gauge at 0, 0) or a panel file", nullptr, scene,
     "trace MODULE.gau              every service call, callback, key event and variable change",
     "usage: panelhost trace MODULE.gau|PANEL.cfg [options]\n",
     "Runs as render does and prints every routine call, service call, callback\n"
     "result, key event and variable change as JSON lines.\n"},
    {"sweep", "MODULE.gau|PANEL.cfg", "a module file (one gauge at 0, 0) or a panel file",
     "the contact sheet to write", take_output | scene | take_sweep,
     "sweep MODULE.gau --var TOKEN --from A --to B --steps N -o SHEET.png",
     "usage: panelhost sweep MODULE.gau|PANEL.cfg --var TOKEN --from A --to B --steps N -o SHEET.png\n",
     "Renders at N values of the variable, evenly from A to B (whole words for the\n"
     "word tokens 0x10, 0x12, 0x17), each frame labelled with its value, on one\n"
     "contact sheet. --set, --click and --frames apply to every frame.\n"},
    {"panel", "PANEL.cfg", "a panel file", "the picture to write", take_output | scene | take_areas,
     "panel FILE -o OUT.png         the gauges of a panel.cfg-style file on one panel",
     "usage: panelhost panel PANEL.cfg -o OUT.png [--gauges DIR] [--window N] [options]\n",
     "Places the gauges of one [WindowNN] section of the panel file (the first, or\n"
     "WindowNN with --window N), each\n"
     "`gaugeNN=module, x, y[, width]` line one gauge (modules from --gauges DIR, or\n"
     "the panel file's folder's gauges/, or Gauges/ or dist/ beside that folder).\n"
     "Clicks are in panel pixels; each gauge keeps its mouse areas at its place.\n"},
    {"bench", "PANEL.cfg|MODULE.gau", "a panel file or a module file (one gauge at 0, 0)",
     "with --render: the picture to write",
     take_output | scene | take_areas | take_json | take_bench,
     "bench FILE|MODULE.gau         time per frame per gauge and for the whole panel",
     "usage: panelhost bench PANEL.cfg|MODULE.gau [--frames N] [--runs R] [--json] [--set ...] [--gauges DIR]\n"
     "       panelhost bench PANEL.cfg|MODULE.gau --render -o OUT.png [--runs R] [render options]\n",
     "Times the panel's frame after install, initialize and the settings: R runs\n"
     "(default 5) of N frames (default 100) of each kind. In an all-changing frame\n"
     "every needle moves, every radio digit window and knob changes and the ADF\n"
     "lamp toggles (tokens 0x3D, 0x92, 0x10, 0x12, 0x17 and 0x15 are set anew);\n"
     "in an idle frame no variable changed. Frames run as in the live panel, with no\n"
     "trace kept. The whole panel is timed in N frames from start to end only, each\n"
     "followed by one plain copy of the panel's frame buffer, timed too; then each\n"
     "gauge's update, generate and draw routines, its picture and the composed panel\n"
     "picture are timed apart in N frames more.\n"
     "Each figure is the median over the runs of each run's median frame time, with\n"
     "its spread (the slowest run's less the fastest's), and its ratio to the copy.\n"
     "--json prints the same as one JSON object.\n"
     "--render times the render command R times (default 5), from its start to the\n"
     "PNG written and the modules unloaded, and its parts: loading and installing,\n"
     "the cycles, the picture, encoding and writing the PNG, and unloading.\n"},
    {"soak", "PANEL.cfg|MODULE.gau...", "a panel file, or module files (each at 0, 0)", nullptr, take_set | take_gauges | take_window | take_soak | take_gauge_process,
     "soak FILE|MODULE.gau...       many cycles and clicks; GDI objects, handles, memory before and after",
     "usage: panelhost soak PANEL.cfg|MODULE.gau... [--cycles N] [--clicks N] [--set ...] [--gauges DIR]\n",
     "Runs N full cycles of every gauge (default 1000): module_start, gauge_query,\n"
     "install, initialize, update, generate, draw, the host's picture of the panel,\n"
     "kill, module_stop; then, with the gauges installed, N clicks (default 1000) on\n"
     "each mouse area, each followed by the gauge's update, generate, draw and\n"
     "picture. A first cycle and one click on each area come before, so that the\n"
     "caches of Windows and of the host are filled. Prints the process's GDI\n"
     "objects, handles, private bytes and committed private memory before the\n"
     "modules load, after that first round and at the end, and exits 1 when, from\n"
     "the first round to the end, GDI objects or handles grow at all, or either\n"
     "memory figure by more than 1 MiB, or when a module faults. The trace and the\n"
     "key-event log, which record every call, are emptied after every cycle.\n"},
    {"live", "PANEL.cfg|MODULE.gau...", "a panel file, or module files (each a window of its own)", nullptr, take_gauges | take_live,
     "live PANEL.cfg|MODULE.gau...  the panel in a browser: live, clickable, reloaded on rebuild",
     "usage: panelhost live PANEL.cfg|MODULE.gau... [--port N] [--rate HZ] [--bind ADDRESS]\n"
     "                      [--gauges DIR] [--sound device] [--allow-host NAME]... [--token VALUE | --no-token]\n"
     "                      [--record DIR] [--build [--build-dir DIR] [--build-command CMD]]\n",
     "Serves the panel, live, to a browser: every window of the panel file (or each\n"
     "module in a window of its own), its gauges cycled at the rate, clicks, variables,\n"
     "key events, sounds, and a reload whenever a module file changes. Each gauge runs\n"
     "in a gauge process of its own. Prints the address and serves until Ctrl-C or\n"
     "POST /api/quit.\n"},
    {"test", "SCENARIO.toml...", "the scenario files to run", nullptr, take_test | take_gauges,
     "test SCENARIO.toml...         run scenarios: steps on a panel, and what must follow each",
     "usage: panelhost test SCENARIO.toml... [--update] [--junit FILE] [--out DIR] [--gauges DIR]\n",
     "Runs each scenario on its panel, loaded as the live panel loads it (each gauge in\n"
     "a gauge process of its own), one cycle at a time: its steps in order (set, click,\n"
     "cycles, sweep, reload), each followed by a check of what it expects (key events,\n"
     "variables, sounds, faults, pictures against stored PNG files). Prints a line for\n"
     "each expectation that fails and `N passed, N failed`. Exit status 0 when all hold,\n"
     "1 when one fails, 2 when a scenario file cannot be used.\n"},
};

// Used by make_help whenever the app is not one of the commands, that is, for the top-level
// program.
const char* const program_synopsis = "usage: panelhost COMMAND [ARGUMENTS] (panelhost COMMAND --help for each)\n";
const char* const program_description =
    "Module code runs in gauge processes of their own: a module that crashes its process,\n"
    "or whose call does not return within --call-timeout SECONDS (default 10), is\n"
    "reported with what it was doing, and the command goes on without it.\n";

// Linear search by name. It returns nullptr for the program's own name and for any unknown word,
// and both make_help and parse_command_line rely on that to tell the program from a command.
const CommandText* text_of(const std::string& name) {
    for (const auto& text : command_texts)
        if (name == text.name) return &text;
    return nullptr;
}

// Every command's help in one layout: the synopsis, what it does, then its
// operands and options in columns.
class HelpLayout : public CLI::Formatter {
public:
    HelpLayout() {
        // label renames CLI11's Positionals heading to Operands in every page this formatter lays
        // out.
        column_width(24);
        label("Positionals", "Operands");
    }

    // The name argument is ignored. The synopsis and description come from the command's text, or
    // from the program's when there is none, and CLI11 then lays out the operands and option
    // groups.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
        std::ostringstream out;
        const CommandText* text = text_of(app->get_name());
        out << (text ? text->synopsis : program_synopsis) << (text ? text->description : program_description);
        out << make_positionals(app) << make_groups(app, mode);
        // Only the top-level help lists the commands, one listed line each.
        if (!text) {
            out << "\nCommands:\n";
            for (const auto& command : command_texts) out << "  " << command.listed << "\n";
        }
        return out.str();
    }

    // The option's value as the help names it, without CLI11's notes of
    // defaults, repetition and validators: the description says those.
    std::string make_option_opts(const CLI::Option* option) const override {
        // A space and the type come back only for an option that takes a value and is not
        // positional, and only when it has a type name. Flags, whose type size is 0, show nothing
        // after their names.
        std::string type = type_of(option);
        return option->get_type_size() != 0 && !option->get_positional() && !type.empty() ? " " + type : std::string();
    }
    // Operands are named by what they are: MODULE.gau, PANEL.cfg.
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        // Named options keep CLI11's usual names; operands are shown by their type name, e.g.
        // MODULE.gau|PANEL.cfg.
        return positional ? type_of(option) : CLI::Formatter::make_option_name(option, positional);
    }

private:
    static std::string type_of(const CLI::Option* option) {
        std::string type = option->get_type_name();
        // Cuts the name at its first colon. With no colon, find returns npos and substr keeps the
        // whole name.
        return type.substr(0, type.find(':'));
    }
};

// ---------------------------------------------------------------------------
// Values, each with a message that names the option and says what it takes.

int parse_count(const std::string& text, const std::string& what, int low, int high) {
    // errno is cleared first so that an ERANGE left by an earlier call is not taken for this
    // one's.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // strtol gives 0 for empty text with end at its terminator, so empty text needs its own test.
    // *end != '\0' rejects trailing text such as "12x". For example, "--frames" with "1000001" and
    // 1 to 1000000 throws: --frames must be a whole number from 1 to 1000000, not "1000001".
    if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high)
        throw UsageError(what + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\"");
    // The value lies between low and high, both ints, so the cast keeps it unchanged.
    return static_cast<int>(value);
}

double parse_real(const std::string& text, const std::string& what, double low, double high, const char* unit) {
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan"; isfinite turns both away. NaN would also pass the range
    // tests, since every comparison with it is false.
    if (text.empty() || *end || errno == ERANGE || !std::isfinite(value) || value < low || value > high) {
        std::ostringstream message;
        // The unit is written straight after high, so it carries its own space: " seconds" for
        // --call-timeout, "" for --rate.
        message << what << " must be from " << low << " to " << high << unit << ", not \"" << text << "\"";
        throw UsageError(message.str());
    }
    return value;
}

std::uint32_t parse_token(const std::string& text, const std::string& what) {
    // strtoull would accept a leading sign and negate the value for a minus. Turning both signs
    // away here keeps a text such as "-1" from being read as a wrapped unsigned number.
    if (text.empty() || text[0] == '-' || text[0] == '+') throw UsageError(what + " \"" + text + "\" is not a token");
    errno = 0;
    char* end = nullptr;
    // Base 0 reads 0x... as hexadecimal and plain digits as decimal; a leading 0 alone makes the
    // digits octal.
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // unsigned long long is wider than 32 bits, so values above 0xFFFFFFFF are refused here rather
    // than cut down by the cast.
    if (*end != '\0' || errno == ERANGE || value > 0xFFFFFFFFull)
        throw UsageError(what + " \"" + text + "\" is not a token (a hexadecimal 0x... or decimal number)");
    return static_cast<std::uint32_t>(value);
}

Click parse_click(const std::string& text) {
    // Splits at the first comma: "10,-5" gives X 10 and Y -5. "1,2,3" leaves "2,3" for Y, which
    // parse_count refuses because of its trailing text.
    std::size_t comma = text.find(',');
    if (comma == std::string::npos) throw UsageError("--click takes X,Y, not \"" + text + "\"");
    return {parse_count(text.substr(0, comma), "--click X", -100000, 100000),
            parse_count(text.substr(comma + 1), "--click Y", -100000, 100000)};
}

Setting parse_setting(const std::string& text) {
    // Splits at the first '=', so the value may itself hold '='. "0x3D=120" gives token 0x3D and
    // the text "120"; the text is kept as written and read later.
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) throw UsageError("--set takes TOKEN=VALUE, not \"" + text + "\"");
    Setting setting;
    setting.token = parse_token(text.substr(0, equals), "--set token");
    setting.text = text.substr(equals + 1);
    if (setting.text.empty()) throw UsageError("--set " + text + " gives no value");
    return setting;
}

// An option of one value, read by `read` when the line has been taken apart.
CLI::Option* add_value(CLI::App* app, const std::string& names, const std::string& type, const std::string& help,
                       std::function<void(const std::string&)> read) {
    // CLI11 calls read with the value once the line is taken apart. type_name sets what the help
    // shows, which HelpLayout::type_of cuts at its first colon.
    return app->add_option_function<std::string>(names, std::move(read), help)->type_name(type);
}

// An option that may be given again and again, one value each time.
CLI::Option* add_repeated(CLI::App* app, const std::string& names, const std::string& type, const std::string& help,
                          std::function<void(const std::string&)> read) {
    // read runs on each value in the order given. allow_extra_args(false) makes every --set or
    // --click take exactly one value, so a second word after it is left as an operand or extra
    // instead.
    return app
        ->add_option_function<std::vector<std::string>>(
            names, [read](const std::vector<std::string>& values) { std::for_each(values.begin(), values.end(), read); },
            help)
        ->type_name(type)
        ->allow_extra_args(false);
}

// Every lambda holds options by reference, so the Options passed in must outlive the parse;
// parse_command_line passes its own local. All subcommands write into the same Options, and only
// the callbacks of the options actually given run.
void declare(CLI::App* app, const CommandText& text, Options& options) {
    unsigned takes = text.options;
    // Unknown options are kept and named after the parse, before the values
    // they would have taken are read as files.
    app->allow_extras();
    // Every command takes its operands as a list of strings, shown in the help under the command's
    // operand type.
    app->add_option("operands", options.operands, text.operands_help)->type_name(text.operands);
    if (takes & take_output)
        add_value(app, "-o,--output", text.name == std::string("sweep") ? "SHEET.png" : "OUT.png", text.output,
                  [&options](const std::string& value) { options.output = value; });
    if (takes & take_set)
        add_repeated(app, "--set", "TOKEN=VALUE",
                     "set a host variable first (repeatable); TOKEN hex (0x3D) or\n"
                     "decimal; VALUE a number, or a 32-bit word for 0x10, 0x12, 0x17",
                     [&options](const std::string& value) { options.settings.push_back(parse_setting(value)); });
    if (takes & take_gauges)
        add_value(app, "--gauges", "DIR", "where a panel file's modules are", [&options](const std::string& value) {
            // Checked while the line is parsed. The FileError thrown here is caught apart in
            // parse_command_line and printed without the usage hint.
            if (!std::filesystem::is_directory(std::filesystem::u8path(value)))
                throw FileError("--gauges " + value + ": no such folder");
            options.gauges = value;
        });
    if (takes & take_window)
        add_value(app, "--window", "N", "draw [WindowNN] (default: the file's first window)",
                  [&options](const std::string& value) { options.window = parse_count(value, "--window", 0, 99); });
    if (takes & take_cycles) {
        add_repeated(app, "--click", "X,Y", "click there (repeatable), each followed by a cycle",
                     [&options](const std::string& value) { options.clicks.push_back(parse_click(value)); });
        add_value(app, "--frames", "N",
                  text.options & take_bench ? "frames of each kind a run (default 100)"
                                            : "update and draw cycles after the clicks (default 1)",
                  [&options](const std::string& value) {
                      options.frames = parse_count(value, "--frames", 1, 1000000);
                      // Lets a command tell a --frames the user gave from the default left in
                      // frames.
                      options.frames_given = true;
                  });
    }
    // Flags are bound straight to their bools and become true when given.
    if (takes & take_areas) app->add_flag("--areas", options.areas, "outline every registered mouse area");
    if (takes & take_json)
        app->add_flag("--json", options.json,
                      text.options & take_bench ? "print the figures as one JSON object"
                                                : "write one JSON object per module, one a line");
    if (takes & take_sweep) {
        add_value(app, "--var", "TOKEN", "the variable to sweep, hex (0x3D) or decimal",
                  [&options](const std::string& value) { options.var = parse_token(value, "--var"); });
        add_value(app, "--from", "A", "its first value", [&options](const std::string& value) { options.from = value; });
        add_value(app, "--to", "B", "its last value", [&options](const std::string& value) { options.to = value; });
        add_value(app, "--steps", "N", "how many frames, 1 to 400", [&options](const std::string& value) {
            // A sweep takes from 1 to 400 frames; --from and --to are kept as text and read later.
            options.steps = parse_count(value, "--steps", 1, 400);
        });
    }
    if (takes & take_soak) {
        add_value(app, "--cycles", "N", "full cycles of every gauge (default 1000)", [&options](const std::string& value) {
            // Unlike --frames, --cycles and --clicks accept 0.
            options.cycles = parse_count(value, "--cycles", 0, 100000000);
        });
        add_value(app, "--clicks", "N", "clicks on each mouse area (default 1000)", [&options](const std::string& value) {
            options.click_count = parse_count(value, "--clicks", 0, 100000000);
        });
    }
    if (takes & take_bench) {
        app->add_flag("--render", options.render, "time the render command instead (with -o OUT.png)");
        add_value(app, "--runs", "R", "runs of each measurement (default 5)",
                  [&options](const std::string& value) { options.runs = parse_count(value, "--runs", 1, 1000); });
    }
    if (takes & take_live) {
        add_value(app, "--port", "N", "the port (default 8098, or the next free one)",
                  [&options](const std::string& value) { options.port = parse_count(value, "--port", 1, 65535); });
        add_value(app, "--rate", "HZ", "gauge cycles a second (default 18, the simulator's)",
                  [&options](const std::string& value) { options.rate = parse_real(value, "--rate", 0.5, 200, ""); });
        // --bind is stored as given, with no check of the address here.
        app->add_option("--bind", options.bind, "the address to listen on (default 127.0.0.1)")->type_name("ADDRESS");
        add_value(app, "--sound", "device", "also play the gauges' sounds through this machine's device",
                  [&options](const std::string& value) {
                      // "page" is accepted but leaves sound_device false; only "device" sets it.
                      if (value != "device" && value != "page")
                          throw UsageError("--sound takes \"device\" (the page always plays the sounds)");
                      options.sound_device = value == "device";
                  });
        add_repeated(app, "--allow-host", "NAME",
                  "also answer requests that name the server NAME (its Host), as\nthrough a proxy or a name of this "
                  "machine; repeatable",
                  [&options](const std::string& value) {
                      // Characters that would make the value more than a host name, such as a
                      // path, query, fragment, user part or blank, are refused.
                      if (value.empty() || value.find_first_of("/?#@ \t") != std::string::npos)
                          throw UsageError("--allow-host takes a host name or address, not \"" + value + "\"");
                      options.allowed_hosts.push_back(value);
                  });
        add_value(app, "--token", "VALUE",
                  "the token a request needs (default off loopback: a random one,\nprinted in the address)",
                  [&options](const std::string& value) {
                      // It travels in a cookie, a header and an address's query.
                      if (value.empty() ||
                          value.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.~") !=
                              std::string::npos)
                          throw UsageError("--token takes letters, digits and -_.~ only");
                      options.token = value;
                  });
        add_value(app, "--record", "DIR", "where the page's record button writes scenarios and\ntheir pictures",
                  [&options](const std::string& value) { options.record = value; });
        app->add_flag("--no-token", options.no_token,
                      "off loopback, serve anyone who can reach the port, with no token");
        // Watched and built by the launcher script, on the side where the
        // compilers are (tools/live-build): never this program's.
        auto launcher_only = [](const std::string&) {
            // Throws on any use, whatever the value, so these options parse only to be refused
            // with a pointer to the launcher.
            throw UsageError("--build, --build-dir and --build-command are the ./panelhost launcher's; run it");
        };
        // A flag callback takes no value, so it calls launcher_only with an empty one.
        app->add_flag_callback("--build", [launcher_only] { launcher_only(""); },
                               "watch the modules' sources; build and reload each on a change,\n"
                               "its errors shown over its gauge (the ./panelhost launcher's)");
        add_value(app, "--build-dir", "DIR", "the CMake build folder that makes the modules (default: the tool's)",
                  launcher_only);
        add_value(app, "--build-command", "CMD",
                  "build with CMD (sh; {target}, {module} replaced) instead of\ncmake --build DIR --target TARGET",
                  launcher_only);
    }
    if (takes & take_test) {
        app->add_flag("--update", options.update, "write the pictures drawn as the stored ones, and name those changed");
        add_value(app, "--junit", "FILE", "also write the results as JUnit XML, a test case per scenario",
                  [&options](const std::string& value) { options.junit = value; });
        add_value(app, "--out", "DIR", "where a picture that differs is written, with its difference\n(default scenario-output)",
                  [&options](const std::string& value) { options.out_dir = value; });
    }
    if (takes & take_gauge_process)
        add_value(app, "--call-timeout", "SECONDS",
                  "stop a module call that has not returned after this long\n(default 10), and report it",
                  [&options](const std::string& value) {
                      double seconds = parse_real(value, "--call-timeout", 0.1, 3600, " seconds");
                      // Seconds become rounded milliseconds: 0.1 gives 100 ms and 2.5 gives 2500
                      // ms.
                      options.call_timeout = std::chrono::milliseconds(std::llround(seconds * 1000));
                  });
}

// An unknown option, or one that another command takes.
std::string extras_message(const CLI::App& program, const CLI::App& command, const std::vector<std::string>& extras) {
    // Reports only the first extra that looks like an option, meaning at least two characters
    // starting with '-'. When none does, it names the first extra as unexpected.
    for (const auto& extra : extras) {
        if (extra.size() < 2 || extra[0] != '-') continue;
        // Any "=value" is dropped, so "--runs=3" is looked up as "--runs".
        std::string name = extra.substr(0, extra.find('='));
        // With an empty filter get_subcommands returns every command. When one of them knows the
        // name and a command was chosen, the option is reported as not this command's rather than
        // unknown.
        for (const CLI::App* other : program.get_subcommands({}))
            if (&command != &program && other->get_option_no_throw(name))
                return "this command takes no " + name + " option";
        return "unknown option " + name;
    }
    return "unexpected \"" + extras.front() + "\"";
}

// The command name nearest to `typed` by edit distance, if one is near
// enough to be what was meant.
std::optional<std::string> nearest_command(const std::string& typed) {
    std::optional<std::string> nearest;
    // Two slips, or more in a longer word, still point at one command name;
    // beyond that a guess would mislead.
    std::size_t best = std::max<std::size_t>(2, typed.size() / 3) + 1;
    for (const auto& text : command_texts) {
        std::size_t distance = edit_distance(typed, text.name);
        if (distance < best) {
            best = distance;
            nearest = text.name;
        }
    }
    return nearest;
}

}  // namespace

void print_usage_error(const std::string& command, const std::string& message, std::ostream& err) {
    // With no command named, the messages speak for panelhost itself.
    std::string who = command.empty() ? "panelhost" : "panelhost " + command;
    err << who << ": " << message << "\n(" << who << " --help tells how to use it)\n";
}

ParsedLine parse_command_line(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    Options options;
    // The first argument is the description, left empty, and the second the app's name, which
    // text_of does not find, so make_help treats it as the program.
    CLI::App program("", "panelhost");
    program.formatter(std::make_shared<HelpLayout>());
    // Set before the commands are added, which take these settings too. A
    // path may start with "/" (Wine passes Unix paths through): no option
    // does.
    program.allow_windows_style_options(false);
    program.set_help_flag("-h,--help", "print this help and stop");
    program.set_version_flag("--version", "panelhost " PANELHOST_VERSION, "print the version and stop");
    // Zero or one command; a second command word is not taken as a command.
    program.require_subcommand(0, 1);
    // Each command's listed line is also its CLI11 description.
    for (const auto& text : command_texts) declare(program.add_subcommand(text.name, text.listed), text, options);

    if (arguments.empty()) {
        // Empty line: the help goes to err and the status is a usage error, unlike "help" below,
        // which goes to out with success.
        err << program.help();
        return {std::nullopt, exit_usage};
    }
    const std::string& first = arguments[0];
    if (first == "help") {
        out << program.help();
        return {std::nullopt, exit_done};
    }
    // A first word that is neither an option nor a command is reported before CLI11 parses
    // anything, with the nearest command name when one is near enough.
    if (first[0] != '-' && !text_of(first)) {
        std::optional<std::string> nearest = nearest_command(first);
        err << "panelhost: unknown command \"" << first << "\""
            << (nearest ? "; did you mean `" + *nearest + "`?" : std::string()) << "\n"
            << "(panelhost --help lists the commands)\n";
        return {std::nullopt, exit_usage};
    }
    // CLI11's parse of a vector expects the arguments in reverse order, taking them from its back.
    Arguments reversed(arguments.rbegin(), arguments.rend());
    // When the line starts with an option, the program itself stands for the command, so messages
    // and help speak for panelhost.
    CLI::App* command = text_of(first) ? program.get_subcommand(first) : &program;
    const std::string name = command == &program ? std::string() : first;
    try {
        program.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // The help asked for is the chosen command's own, printed to out with success.
        out << command->help();
        return {std::nullopt, exit_done};
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
        return {std::nullopt, exit_done};
    } catch (const CLI::ExtrasError&) {
        // An extra that CLI11 refused itself gets the same naming as the extras kept by
        // allow_extras below.
        print_usage_error(name, extras_message(program, *command, command->remaining()), err);
        return {std::nullopt, exit_usage};
    } catch (const CLI::ParseError& error) {
        print_usage_error(name, error.what(), err);
        return {std::nullopt, exit_usage};
    } catch (const UsageError& error) {
        print_usage_error(name, error.what(), err);
        return {std::nullopt, exit_usage};
    } catch (const FileError& error) {
        // Gets no help hint, since the line was well formed but named a folder that does not
        // exist.
        err << "panelhost " << first << ": " << error.what() << "\n";
        return {std::nullopt, exit_usage};
    }
    // The parse went through but no command was named, so the program's help goes to err.
    if (command == &program) {
        err << program.help();
        return {std::nullopt, exit_usage};
    }
    // Extras kept by allow_extras survive the parse and are refused here, before any of them could
    // be taken as a file.
    if (!command->remaining().empty()) {
        print_usage_error(first, extras_message(program, *command, command->remaining()), err);
        return {std::nullopt, exit_usage};
    }
    if (options.token && options.no_token) {
        print_usage_error(first, "--token and --no-token exclude each other", err);
        return {std::nullopt, exit_usage};
    }
    for (const auto& operand : options.operands) {
        // Each operand must be an existing regular file; a folder is reported as no such file.
        if (!std::filesystem::is_regular_file(std::filesystem::u8path(operand))) {
            err << "panelhost " << first << ": " << operand << ": no such file\n";
            return {std::nullopt, exit_usage};
        }
    }
    if (options.operands.empty()) {
        // Here command is a subcommand, so first is a command name and text_of cannot return
        // nullptr.
        print_usage_error(first, std::string("name ") + text_of(first)->operands_help, err);
        return {std::nullopt, exit_usage};
    }
    // command is set only when every check has passed; each failure path returns no Options at
    // all.
    options.command = first;
    return {std::move(options), exit_done};
}

}  // namespace host::cli
