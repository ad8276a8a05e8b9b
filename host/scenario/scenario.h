// A scenario: what a gauge maker did with a panel, written down so that it
// can be done again and checked. A TOML file names what to load, then the
// steps in order, each with what must follow it:
//
//   [load]
//   panel = "../panels/default.cfg"    # or modules = ["../dist/Vantle2.gau"]
//   gauges = "../dist"                 # where a panel file's modules are
//   window = 0                         # the window clicks and pictures name
//   rate = 18                          # gauge cycles a second
//
//   [[step]]
//   click_area = 2                     # or click = [x, y], set, cycles, sweep, reload
//   gauge = "gauge02"
//     [[step.expect]]
//     key_event = "0x10C"
//     value = "0x0345"
//     digits = "0345"
//
// Paths are relative to the scenario file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host::scenario {

// A scenario file that cannot be used; the message names the file, the
// line and the field.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Expectation {
    enum class Kind { key_event, variable, sound, fault, picture };
    Kind kind = Kind::key_event;
    int line = 0;
    // key_event: the id, and its value and digits where given; or
    // key_event = "none": the step sends none.
    bool no_key_event = false;
    std::uint32_t event_id = 0;
    std::optional<std::uint32_t> event_value;
    std::optional<std::string> digits;
    // variable: its value after the step, a number within `tolerance` (or
    // NaN), or a word exactly.
    std::uint32_t token = 0;
    double number = 0;
    double tolerance = 0;
    // sound: the action ("play"), and what is given of its buffer, format
    // and samples.
    std::string action;
    std::optional<int> buffer, channels, rate, bits;
    std::optional<std::string> samples_hash;
    // fault: "none", "stopped" (a call the guard stopped) or "crashed" (the
    // gauge process died or hung), and a text the report must hold, such
    // as the routine's name.
    std::string fault;
    std::string routine;
    // picture: a stored PNG, of a window or of one gauge where it stands,
    // with how many pixels may differ by more than `channel` in any colour.
    std::string picture;  // as written
    std::filesystem::path picture_file;
    int window = 0;
    std::optional<std::string> gauge;
    long pixels = 0;
    int channel = 0;
};

struct Step {
    enum class Kind { set, click, click_area, cycles, sweep, reload };
    Kind kind = Kind::cycles;
    int line = 0;
    std::uint32_t token = 0;       // set, sweep
    double number = 0;             // set: a number (NaN or infinite too) or a word
    int window = 0;                // click, click_area
    int x = 0, y = 0;              // click
    std::string gauge;             // click_area; reload ("" for all)
    int area = 0;                  // click_area
    int cycles = 1;                // cycles; sweep: one cycle a value
    double from = 0, to = 0;       // sweep
    std::vector<Expectation> expect;

    // How the step reads in a report: "step 3 (set 0x3D = 100, line 12)".
    std::string describe(int number) const;
};

struct Scenario {
    std::filesystem::path file;
    std::string name;  // the file's name
    std::vector<std::string> sources;  // a panel file, or module files
    std::optional<std::filesystem::path> gauges;
    int window = 0;
    double rate = 18.0;
    std::vector<Step> steps;
};

// Reads and checks a scenario file; throws ScenarioError.
Scenario read_scenario(const std::filesystem::path& file);

}  // namespace host::scenario
