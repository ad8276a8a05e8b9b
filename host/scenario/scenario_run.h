// Running a scenario: its panel loaded as the live panel loads it, each
// gauge in a gauge process of its own, stepped one cycle at a time on this
// thread; each step's expectations checked against what followed it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host::scenario {

struct RunOptions {
    bool update = false;  // write the actual pictures as the stored ones
    std::filesystem::path out = "scenario-output";  // actual and difference pictures
    // Modules from here instead: a panel file's, and module files by name
    // (another build of the same gauges).
    std::optional<std::filesystem::path> gauges;
};

struct ScenarioResult {
    std::string name;  // the file's name
    std::filesystem::path file;
    std::vector<std::string> failures;  // one line each, naming the step, expected and actual
    std::vector<std::string> updated;   // stored pictures --update changed
    std::string unusable;               // why the scenario could not be run at all
    double seconds = 0;
    bool passed() const { return failures.empty() && unusable.empty(); }
};

ScenarioResult run_scenario(const std::filesystem::path& file, const RunOptions& options);

// JUnit XML: one test case per scenario.
std::string junit_xml(const std::vector<ScenarioResult>& results);

}  // namespace host::scenario
