/*
 * Checks the body that a build launcher posts and turns it into a build report that holds only
 * module, state, seconds, output and errors. LivePanel then keeps the latest report for each
 * module in builds_. A report for a build under way carries an earlier failure forward. A "built"
 * report reopens every gauge whose module file changed, and each report goes out as a "build"
 * event. take_build_report reads "module" and "state" as text, so it expects a report in the form
 * build_report returns.
 */
#include "build_reports.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "live_panel.h"

namespace host::live {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Returns a reference either into `body` or to a static empty string, so the result lives only as
// long as `body` does. The limit counts bytes, not characters.
const std::string& text_member(const json& body, const char* name, std::size_t most, bool required) {
    // Static, so the reference it returns for an absent optional member is still valid after the
    // return.
    static const std::string none;
    auto found = body.find(name);
    if (found == body.end()) {
        if (required) throw std::invalid_argument(std::string("\"") + name + "\" is missing");
        return none;
    }
    if (!found->is_string()) throw std::invalid_argument(std::string("\"") + name + "\" must be text");
    const std::string& text = found->get_ref<const std::string&>();
    if (text.size() > most)
        throw std::invalid_argument(std::string("\"") + name + "\" must be at most " + std::to_string(most) + " bytes");
    return text;
}

// Callers check `contains` first, because `at` throws the library's own exception, not
// std::invalid_argument, when the member is absent.
long long whole_member(const json& body, const char* name, long long most) {
    const json& value = body.at(name);
    // A whole number written as 15.0 is not an integer in JSON terms and is refused, as is -1.
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > most)
        throw std::invalid_argument(std::string("\"") + name + "\" must be a whole number from 0 to " +
                                    std::to_string(most));
    return value.get<long long>();
}

}  // namespace

json build_report(const json& body) {
    const std::string& module = text_member(body, "module", 260, true);
    // Refuses path separators and a drive colon so the module is a bare file name: "gauges/a.gau"
    // and "C:a.gau" are both refused.
    if (module.empty() || module.find_first_of("/\\:") != std::string::npos)
        throw std::invalid_argument("\"module\" must be a module's file name, such as \"Tovik.Barrik.airspeed.gau\"");
    const std::string& state = text_member(body, "state", 16, true);
    if (state != "building" && state != "built" && state != "failed")
        throw std::invalid_argument("\"state\" must be \"building\", \"built\" or \"failed\"");
    json report = {{"module", module}, {"state", state}};
    if (body.contains("seconds")) {
        const json& seconds = body["seconds"];
        // Integers pass as well as fractions. The range is closed: 0 and 86400 are accepted, and
        // 86400.5 is refused.
        if (!seconds.is_number() || !(seconds.get<double>() >= 0 && seconds.get<double>() <= 86400))
            throw std::invalid_argument("\"seconds\" must be a number from 0 to 86400");
        report["seconds"] = seconds.get<double>();
    }
    // Always present in the report; an absent output becomes an empty string.
    report["output"] = text_member(body, "output", build_limits::most_output, false);
    json errors = json::array();
    if (body.contains("errors")) {
        const json& given = body["errors"];
        if (!given.is_array() || given.size() > build_limits::most_errors)
            throw std::invalid_argument("\"errors\" must be a list of at most " +
                                        std::to_string(build_limits::most_errors) + " errors");
        for (const json& error : given) {
            if (!error.is_object()) throw std::invalid_argument("each of \"errors\" must be an object");
            json entry = {{"file", text_member(error, "file", 1024, true)},
                          {"message", text_member(error, "message", 4096, true)}};
            // A missing line is stored as 0, while a missing column is left out of the entry.
            entry["line"] = error.contains("line") ? whole_member(error, "line", 100'000'000) : 0;
            if (error.contains("column")) entry["column"] = whole_member(error, "column", 100'000'000);
            errors.push_back(entry);
        }
    }
    // A failed report must have something to show. {"state": "failed"} alone throws; with
    // "output": "x" or one error it passes.
    if (state == "failed" && errors.empty() && report["output"].get_ref<const std::string&>().empty())
        throw std::invalid_argument("a failed build needs its \"output\" or its \"errors\"");
    report["errors"] = errors;
    return report;
}

Answer LivePanel::take_build_report(const json& report) {
    const std::string& module = report.at("module").get_ref<const std::string&>();
    // Only a new module counts against most_modules; a module already kept has its report replaced
    // however many are held.
    if (!builds_.count(module) && builds_.size() >= build_limits::most_modules)
        return {400, {{"error", "builds of " + std::to_string(builds_.size()) + " modules are kept already"}}};
    json kept = report;
    // A failed build's errors stay until a build succeeds: a build under
    // way carries them.
    auto previous = builds_.find(module);
    // Example sequence: failed, then building (which gets the failed report as "failure"), then
    // building again (which passes that failure on), then built (which drops it). A failed report
    // never has a "failure" member itself, so failures do not nest.
    if (kept.at("state") == "building" && previous != builds_.end()) {
        if (previous->second.at("state") == "failed") kept["failure"] = previous->second;
        else if (previous->second.contains("failure")) kept["failure"] = previous->second["failure"];
    }
    builds_[module] = kept;
    json reloaded = json::array();
    if (report.at("state") == "built") {
        // Loaded again now, not once the file has stood still: the build
        // that wrote it is over.
        for (auto& slot : slots_) {
            if (slot->module_name != module) continue;
            std::error_code error;
            auto stamp = std::filesystem::last_write_time(slot->module, error);
            auto size = error ? 0 : std::filesystem::file_size(slot->module, error);
            // An unreadable file is skipped. An unchanged file with no change pending is not
            // reopened. A change that watch_files has seen but is still waiting on is reopened now
            // rather than after its 400 ms wait.
            if (error || (stamp == slot->stamp && size == slot->size && !slot->change_pending)) continue;
            slot->stamp = stamp;
            slot->size = size;
            slot->change_pending = false;
            // Setting the pending flag and restarting changed_at hands the reopen to watch_files
            // once this start is over.
            if (slot->state == SlotState::starting) {
                // Its process may have taken the old file: loaded again
                // once this start is over.
                slot->change_pending = true;
                slot->changed_at = Clock::now();
            } else {
                close(*slot);
                open(*slot, "built");
            }
            reloaded.push_back({{"gauge", slot->key}, {"window", slot->window}});
        }
    }
    json event = kept;
    event["type"] = "build";
    event["reloading"] = reloaded;
    emit(event);
    return {200, {{"module", module}, {"state", report.at("state")}, {"reloading", reloaded}}};
}

// Reports come out in builds_' own iteration order, one per module.
json LivePanel::builds_json() const {
    json list = json::array();
    for (const auto& [module, report] : builds_) list.push_back(report);
    return list;
}

}  // namespace host::live
