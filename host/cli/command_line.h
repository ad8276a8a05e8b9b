// The panelhost command line: one parser, built on CLI11, for every command,
// `live` included, so that every command reads its options, names its
// errors and lays out its help the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace host::cli {

using Arguments = std::vector<std::string>;

constexpr int exit_done = 0;
constexpr int exit_faults = 1;
constexpr int exit_usage = 2;

// A command line that cannot be run; the message says what to change.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file named on the command line that cannot be read or written: the
// command line cannot be run as it is, whatever the modules hold.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Setting {
    std::uint32_t token = 0;
    std::string text;  // the value as typed; its form follows the token
};

struct Click {
    int x = 0;
    int y = 0;
};

// Everything any command takes; each command reads its own.
struct Options {
    std::string command;
    std::vector<std::string> operands;  // module files or a panel file
    std::optional<std::string> output;  // -o
    std::vector<Setting> settings;      // --set, in order
    std::vector<Click> clicks;          // --click, in order
    int frames = 1;                     // --frames
    bool frames_given = false;
    bool areas = false;                 // --areas
    bool json = false;                  // --json
    std::optional<std::string> gauges;  // --gauges
    std::optional<int> window;          // --window
    std::optional<std::uint32_t> var;   // --var
    std::optional<std::string> from, to;  // --from, --to
    int steps = 0;                      // --steps
    std::optional<int> cycles;          // --cycles
    std::optional<int> click_count;     // --clicks
    bool render = false;                // bench --render
    int runs = 5;                       // bench --runs
    std::optional<std::chrono::milliseconds> call_timeout;  // --call-timeout (default: the host's)
    // live
    std::optional<int> port;            // --port
    double rate = 18.0;                 // --rate
    std::string bind = "127.0.0.1";     // --bind
    bool sound_device = false;          // --sound device
    std::vector<std::string> allowed_hosts;  // --allow-host, repeatable
    std::optional<std::string> token;   // --token
    bool no_token = false;              // --no-token
    std::optional<std::string> record;  // live --record
    // test
    bool update = false;                // --update
    std::optional<std::string> junit;   // --junit
    std::optional<std::string> out_dir; // --out
};

// The outcome of reading a command line: the options of a command to run,
// or, when the line asked for help or the version or cannot be run, the
// exit status, with what was asked for written to `out` and complaints to
// `err`.
struct ParsedLine {
    std::optional<Options> options;
    int status = exit_done;
};

ParsedLine parse_command_line(const Arguments& arguments, std::ostream& out, std::ostream& err);

// What to print for an error of `command` that stops the command line.
void print_usage_error(const std::string& command, const std::string& message, std::ostream& err);

}  // namespace host::cli
