// panelhost test: scenarios run, their failures named, a summary, and JUnit
// XML for CI.
#include <fstream>
#include <sstream>

#include "commands.h"
#include "scenario_run.h"

namespace host::cli {

int test_command(const Options& options, std::ostream& out, std::ostream& err) {
    scenario::RunOptions run;
    run.update = options.update;
    if (options.gauges) run.gauges = std::filesystem::u8path(*options.gauges);
    if (options.out_dir) run.out = std::filesystem::u8path(*options.out_dir);
    std::vector<scenario::ScenarioResult> results;
    int passed = 0, failed = 0;
    bool unusable = false;
    double seconds = 0;
    // Each operand is a scenario file run on its own. Its time adds to the summary total, its
    // failure lines go to out, and any pictures it updated are listed.
    for (const auto& operand : options.operands) {
        scenario::ScenarioResult result = scenario::run_scenario(std::filesystem::u8path(operand), run);
        seconds += result.seconds;
        // An unusable scenario is reported on err, and its result still counts it as passed or
        // failed.
        if (!result.unusable.empty()) {
            err << "panelhost test: " << result.unusable << "\n";
            unusable = true;
        }
        for (const auto& line : result.failures) out << line << "\n";
        for (const auto& picture : result.updated) out << result.name << ": updated " << picture << "\n";
        (result.passed() ? passed : failed) += 1;
        // The output is flushed after each scenario so progress shows while the rest run.
        out.flush();
        results.push_back(std::move(result));
    }
    std::ostringstream summary;
    summary.precision(1);
    summary << std::fixed << passed << " passed, " << failed << " failed (" << seconds << " s)";
    out << summary.str() << "\n";
    if (options.junit) {
        // The file is written in binary and truncated so the XML bytes land as produced; a failed
        // write or flush exits with exit_usage.
        std::ofstream junit(std::filesystem::u8path(*options.junit), std::ios::binary | std::ios::trunc);
        std::string xml = scenario::junit_xml(results);
        if (!junit.write(xml.data(), static_cast<std::streamsize>(xml.size())) || !junit.flush()) {
            err << "panelhost test: --junit " << *options.junit << ": cannot be written\n";
            return exit_usage;
        }
    }
    // An unusable scenario decides the exit status before any failures do.
    if (unusable) return exit_usage;
    return failed ? exit_faults : exit_done;
}

}  // namespace host::cli
