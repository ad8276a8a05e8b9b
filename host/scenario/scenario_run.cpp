/*
 * Runs one scenario file against a live panel stepped on this thread, and renders many results as
 * JUnit XML. run_scenario reads the scenario, builds the panel's options, optionally takes modules
 * from another directory, and hands the panel to a Run. Run's listener collects the panel's
 * non-droppable events. Each step clears them, carries out the step through requests followed by
 * cycles, then checks the step's expectations against the collected events, a fresh panel state
 * and the window pictures. Failures collect in the ScenarioResult, while a ScenarioError marks the
 * whole scenario unusable.
 */
#include "scenario_run.h"

#include <chrono>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "live_panel.h"
#include "live_panel_shared.h"
#include "panel_file.h"
#include "picture_check.h"
#include "placement.h"
#include "scenario.h"
#include "variable_store.h"

namespace host::scenario {

using nlohmann::json;
using live::hex_text;

namespace {

// Default stream formatting keeps six significant digits, so 0.5 gives "0.5" and 1234567 gives
// "1.23457e+06".
std::string number_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Missing "id" or "value_hex" fields show as "?", and digits are added only when the event carries
// them.
std::string key_event_text(const json& event) {
    std::string text = event.value("id", std::string("?")) + " value " + event.value("value_hex", std::string("?"));
    if (event.contains("digits")) text += " (digits " + event["digits"].get<std::string>() + ")";
    return text;
}

// Missing numeric fields print as 0, and the samples hash appears only when the event has one.
std::string sound_text(const json& event) {
    std::string text = event.value("action", std::string("?")) + " of buffer " + std::to_string(event.value("buffer", 0)) +
                       " (" + std::to_string(event.value("channels", 0)) + " ch, " + std::to_string(event.value("rate", 0)) +
                       " Hz, " + std::to_string(event.value("bits", 0)) + " bit";
    if (event.contains("samples_hash")) text += ", samples " + event["samples_hash"].get<std::string>();
    return text + ")";
}

// One scenario against one live panel, stepped on this thread.
class Run {
public:
    // The listener keeps only non-droppable events whose text parses to a JSON object. Parsing
    // without exceptions turns malformed text into a discarded value, which is not an object, so
    // it is dropped without a failure.
    Run(const Scenario& scenario, const RunOptions& options, ScenarioResult& result, live::LivePanel& panel)
        : scenario_(scenario), options_(options), result_(result), panel_(panel) {
        panel_.set_listener([this](std::shared_ptr<const std::string> event, bool droppable) {
            if (droppable) return;  // frames: the pictures and variables are read whole
            json parsed = json::parse(*event, nullptr, false);
            if (parsed.is_object()) events_.push_back(std::move(parsed));
        });
    }

    // Gauges that fail to load are reported before any step runs. Each step's events_ is cleared
    // first, so a step's checks see only what arrived while that step was carried out.
    void run() {
        // The first frame, as the live panel's first: every gauge drawn.
        panel_.step();
        // A state without "gauges" gives an empty list, so no load failure is reported.
        for (const auto& gauge : panel_.state().value("gauges", json::array())) {
            std::string state = gauge.value("state", "");
            if (state == "running") continue;
            // A rejected gauge quotes the host's defects, and any other state that is not running
            // quotes its fault text.
            std::string why = state == "rejected" ? "the host refused it: " + gauge.value("defects", json::array()).dump()
                                                  : state + ": " + gauge.value("fault", std::string());
            fail("load", gauge.value("key", std::string()) + " (" + gauge.value("module", std::string()) + ") " + why);
        }
        int number = 0;
        for (const auto& step : scenario_.steps) {
            ++number;
            events_.clear();
            std::string where = step.describe(number);
            carry_out(step, where);
            check(step, where, number);
        }
    }

private:
    // Every failure line takes the form "scenario name: where: what".
    void fail(const std::string& where, const std::string& what) {
        result_.failures.push_back(scenario_.name + ": " + where + ": " + what);
    }

    // The answer is captured by reference, so it only counts if the panel calls back during the
    // single step that follows the submit. Otherwise the result is empty and refused reports that
    // the panel did not answer.
    std::optional<live::Answer> ask(const char* kind, json arguments) {
        std::optional<live::Answer> answer;
        panel_.submit(kind, std::move(arguments), [&answer](live::Answer given) { answer = std::move(given); });
        panel_.step();
        return answer;
    }

    // A refusal quotes the body's "error" field when there is one, and otherwise the whole body.
    void refused(const std::optional<live::Answer>& answer, const std::string& where) {
        if (!answer) fail(where, "the panel did not answer");
        else if (answer->status != 200) fail(where, "refused: " + answer->body.value("error", answer->body.dump()));
    }

    // Refreshes state_ and returns a pointer into it, to the first gauge with this key in this
    // window. The pointer lasts only until state_ is next reassigned by gauge_of or check.
    const json* gauge_of(const std::string& key, int window) {
        state_ = panel_.state();
        for (const auto& gauge : state_["gauges"])
            if (gauge.value("key", "") == key && gauge.value("window", -1) == window) return &gauge;
        return nullptr;
    }

    // With an area given, the answer must name that same area. A missing "area" reads as -1, so it
    // fails, and the message says the click reached no area.
    void click(int window, int x, int y, const std::string& where, std::optional<int> area) {
        auto answer = ask("click", {{"window", window}, {"x", x}, {"y", y}});
        refused(answer, where);
        if (!answer || answer->status != 200) return;
        // Even a 200 answer may carry an error, and that is reported too.
        if (answer->body.contains("error")) fail(where, answer->body["error"].get<std::string>());
        if (area && answer->body.value("area", -1) != *area)
            fail(where, "the click at " + std::to_string(x) + "," + std::to_string(y) + " reached " +
                            (answer->body.contains("area") ? "area " + std::to_string(answer->body.value("area", -1))
                                                           : std::string("no area")));
    }

    // Every request here is followed by cycles inside ask, so each step advances the panel by at
    // least one cycle, except for cycles steps with a count of zero.
    void carry_out(const Step& step, const std::string& where) {
        switch (step.kind) {
            case Step::Kind::set:
                refused(ask("set", {{"token", step.token}, {"value", step.number}}), where);
                break;
            case Step::Kind::click: {
                // Points are checked against the window size before clicking. For a 320 x 200
                // window, x = 320 or y = 200 already fails.
                auto size = panel_.window_size(step.window);
                if (!size) return fail(where, "the panel has no window " + std::to_string(step.window));
                if (step.x < 0 || step.y < 0 || step.x >= size->first || step.y >= size->second)
                    return fail(where, "the point lies outside the window's " + std::to_string(size->first) + " x " +
                                           std::to_string(size->second) + " pixels");
                click(step.window, step.x, step.y, where, std::nullopt);
                break;
            }
            // The area with the matching index is looked up in the gauge's "areas". If several
            // share the index, the last one is used.
            case Step::Kind::click_area: {
                const json* gauge = gauge_of(step.gauge, step.window);
                if (!gauge) return fail(where, "window " + std::to_string(step.window) + " has no " + step.gauge);
                const json* area = nullptr;
                for (const auto& each : (*gauge)["areas"])
                    if (each.value("index", -1) == step.area) area = &each;
                if (!area) return fail(where, step.gauge + " has no mouse area " + std::to_string(step.area));
                // The window pixel nearest the area's middle that shows a
                // pixel of the area, through the panel's one geometry.
                const json& g = *gauge;
                // Placement describes where the gauge sits in the window and its own size.
                // source_x and source_y give the gauge coordinate that a window pixel shows.
                Placement placement{g["x"].get<int>(),     g["y"].get<int>(),         g["width"].get<int>(),
                                    g["height"].get<int>(), g["own_width"].get<int>(), g["own_height"].get<int>()};
                int ax = (*area)["x"].get<int>(), ay = (*area)["y"].get<int>(), aw = (*area)["w"].get<int>(),
                    ah = (*area)["h"].get<int>();
                // Scans the gauge's window pixels and keeps those whose source lies in [low,
                // low+size). Of these it picks the one whose source pixel centre is nearest the
                // area's middle. Doubling keeps the distance integral. With low 10 and size 4, the
                // doubled middle is 24, and sources 11 and 12 both score 1; the strict < keeps the
                // first. Returns -1 when no pixel shows the area.
                auto nearest = [](int from, int count, int low, int size, auto source) {
                    int best = -1, best_distance = 0;
                    for (int p = from; p < from + count; ++p) {
                        int s = source(p);
                        if (s < low || s >= low + size) continue;
                        int distance = std::abs(2 * s + 1 - (2 * low + size));
                        if (best < 0 || distance < best_distance) best = p, best_distance = distance;
                    }
                    return best;
                };
                int x = nearest(placement.x, placement.width, ax, aw, [&](int p) { return placement.source_x(p); });
                int y = nearest(placement.y, placement.height, ay, ah, [&](int p) { return placement.source_y(p); });
                // Columns and rows are searched separately, so each axis must show part of the
                // area on its own.
                if (x < 0 || y < 0) return fail(where, "no pixel of the window shows area " + std::to_string(step.area));
                click(step.window, x, y, where, step.area);
                break;
            }
            case Step::Kind::cycles:
                // A count of zero or less runs no cycle.
                for (int i = 0; i < step.cycles; ++i) panel_.step();
                break;
            case Step::Kind::sweep:
                // A value a cycle, as the live panel's sweep moves it.
                for (int i = 1; i <= step.cycles; ++i) {
                    double value = step.from + (step.to - step.from) * i / step.cycles;
                    refused(ask("set", {{"token", step.token}, {"value", value}}), where);
                }
                break;
            // With no gauge named, the arguments are an empty object. Otherwise they name the
            // gauge and its window.
            case Step::Kind::reload: {
                json arguments = json::object();
                if (!step.gauge.empty()) arguments = {{"gauge", step.gauge}, {"window", step.window}};
                refused(ask("reload", arguments), where);
                // The fresh process opens during the next cycle and draws in
                // the one after it.
                panel_.step();
                break;
            }
        }
    }

    // Sorts the step's events by type, with "defects" events counted as faults. Key event
    // expectations are matched in order: the nth one is compared with the nth key event.
    void check(const Step& step, const std::string& where, int number) {
        std::vector<const json*> keys, sounds, faults;
        for (const auto& event : events_) {
            std::string type = event.value("type", "");
            if (type == "key_event") keys.push_back(&event);
            if (type == "sound") sounds.push_back(&event);
            if (type == "fault" || type == "defects") faults.push_back(&event);
        }
        std::size_t key_expectations = 0;
        bool fault_expected = false;
        // One fresh state serves the variable checks, so they see the panel as it stands after the
        // step.
        state_ = panel_.state();
        for (const auto& e : step.expect) {
            switch (e.kind) {
                case Expectation::Kind::key_event: {
                    // An expectation of no key event turns each key event sent into its own
                    // failure.
                    if (e.no_key_event) {
                        for (const json* key : keys) fail(where, "key event: expected none, got " + key_event_text(*key));
                        break;
                    }
                    std::string expected = hex_text(e.event_id);
                    if (e.event_value) expected += " value " + hex_text(*e.event_value);
                    if (e.digits) expected += " (digits " + *e.digits + ")";
                    std::size_t at = key_expectations++;
                    if (at >= keys.size()) {
                        fail(where, "key event: expected " + expected + ", none was sent");
                        break;
                    }
                    const json& got = *keys[at];
                    // The id is compared as hex text and the value as a number. The value and
                    // digits take part only when the expectation gives them.
                    bool same = got.value("id", "") == hex_text(e.event_id) &&
                                (!e.event_value || got.value("value", 0u) == *e.event_value) &&
                                (!e.digits || got.value("digits", "") == *e.digits);
                    if (!same) fail(where, "key event: expected " + expected + ", got " + key_event_text(got));
                    break;
                }
                case Expectation::Kind::variable:
                    check_variable(e, where);
                    break;
                case Expectation::Kind::sound:
                    check_sound(e, sounds, where);
                    break;
                case Expectation::Kind::fault:
                    fault_expected = true;
                    check_fault(e, faults, where);
                    break;
                case Expectation::Kind::picture:
                    check_picture(e, where, number);
                    break;
            }
        }
        // Key events beyond the matched ones fail only when the step expected at least one key
        // event. Steps with no key expectation let any key events pass.
        if (key_expectations > 0)
            for (std::size_t i = key_expectations; i < keys.size(); ++i)
                fail(where, "key event: " + key_event_text(*keys[i]) + " was sent, and none more was expected");
        // A fault nobody expected is always a failure.
        if (!fault_expected)
            for (const json* fault : faults) fail(where, "unexpected fault: " + fault_text(*fault));
    }

    // Defects events show the refused module's defects, and other faults show their "text", or the
    // whole event if it has none.
    static std::string fault_text(const json& fault) {
        if (fault.value("type", "") == "defects") return "the host refused the module: " + fault["defects"].dump();
        return fault.value("text", fault.dump());
    }

    // The first variable whose token text matches decides the result. Word variables must match
    // exactly as 32-bit values. Other variables must lie within the tolerance, so expecting 1.0
    // within 0.05 accepts 1.04. An expected NaN matches only NaN, which arrives as null. A missing
    // variable fails.
    void check_variable(const Expectation& e, const std::string& where) {
        std::string name = "variable " + hex_text(e.token);
        for (const auto& variable : state_["variables"]) {
            if (variable.value("token", "") != hex_text(e.token)) continue;
            const json& value = variable["value"];
            bool word = VariableStore::form_of(e.token) == VariableForm::word;
            // A NaN travels as null in JSON.
            double got = value.is_number() ? value.get<double>() : std::nan("");
            bool holds = word              ? value.is_number() && value.get<std::uint32_t>() == static_cast<std::uint32_t>(e.number)
                         : std::isnan(e.number) ? std::isnan(got)
                                                : std::fabs(got - e.number) <= e.tolerance;
            if (!holds) {
                std::string expected = word ? hex_text(static_cast<std::uint32_t>(e.number)) : number_text(e.number);
                if (!word && e.tolerance > 0) expected += " within " + number_text(e.tolerance);
                // A word value that is not a number is shown as nan, because got is NaN for any
                // non-number.
                std::string actual = word && value.is_number() ? hex_text(value.get<std::uint32_t>()) : number_text(got);
                fail(where, name + ": expected " + expected + ", got " + actual);
            }
            return;
        }
        fail(where, name + ": expected a value, but the panel holds no such variable");
    }

    // Passes as soon as any sound with the expected action matches every field the expectation
    // gives. Sounds with other actions are ignored. Sounds with the same action but other fields
    // are listed in the failure, and missing numeric fields compare as -1.
    void check_sound(const Expectation& e, const std::vector<const json*>& sounds, const std::string& where) {
        std::string expected = e.action;
        if (e.buffer) expected += " of buffer " + std::to_string(*e.buffer);
        if (e.channels) expected += ", " + std::to_string(*e.channels) + " ch";
        if (e.rate) expected += ", " + std::to_string(*e.rate) + " Hz";
        if (e.bits) expected += ", " + std::to_string(*e.bits) + " bit";
        if (e.samples_hash) expected += ", samples " + *e.samples_hash;
        std::string seen;
        for (const json* sound : sounds) {
            const json& s = *sound;
            if (s.value("action", "") != e.action) continue;
            bool same = (!e.buffer || s.value("buffer", -1) == *e.buffer) &&
                        (!e.channels || s.value("channels", -1) == *e.channels) &&
                        (!e.rate || s.value("rate", -1) == *e.rate) && (!e.bits || s.value("bits", -1) == *e.bits) &&
                        (!e.samples_hash || s.value("samples_hash", "") == *e.samples_hash);
            if (same) return;
            seen += (seen.empty() ? "" : "; ") + sound_text(s);
        }
        fail(where, "sound: expected " + expected + ", got " + (seen.empty() ? "no such sound" : seen));
    }

    // An expected "crashed" needs the crashed flag, and any other expected kind needs the stopped
    // flag. The routine must appear in the fault text, and an empty routine is found in any text.
    void check_fault(const Expectation& e, const std::vector<const json*>& faults, const std::string& where) {
        if (e.fault == "none") {
            for (const json* fault : faults) fail(where, "fault: expected none, got " + fault_text(*fault));
            return;
        }
        std::string seen;
        for (const json* fault : faults) {
            bool kind = e.fault == "crashed" ? fault->value("crashed", false) : fault->value("stopped", false);
            std::string text = fault_text(*fault);
            if (kind && text.find(e.routine) != std::string::npos) return;
            seen += (seen.empty() ? "" : "; ") + text;
        }
        fail(where, "fault: expected " + e.fault + (e.routine.empty() ? "" : " in " + e.routine) + ", got " +
                        (seen.empty() ? "none" : seen));
    }

    // Takes a copy of the window picture, cropped to the gauge's rectangle when a gauge is named.
    // In update mode the stored file is rewritten only when size or pixels differ, and that
    // includes a stored picture that could not be read.
    void check_picture(const Expectation& e, const std::string& where, int number) {
        std::shared_ptr<const Picture> window = panel_.window_picture(e.window);
        if (!window) return fail(where, "picture " + e.picture + ": the panel has no window " + std::to_string(e.window));
        Picture actual = *window;
        if (e.gauge) {
            const json* gauge = gauge_of(*e.gauge, e.window);
            if (!gauge) return fail(where, "picture " + e.picture + ": window " + std::to_string(e.window) + " has no " + *e.gauge);
            const json& g = *gauge;
            actual = crop(actual, g["x"].get<int>(), g["y"].get<int>(), g["width"].get<int>(), g["height"].get<int>());
        }
        std::string error;
        std::optional<Picture> stored;
        // read_png leaves its reason in error. The non-update path uses that reason to tell an
        // unreadable picture from a missing one.
        if (std::filesystem::exists(e.picture_file)) stored = read_png(e.picture_file, error);
        if (options_.update) {
            if (stored && stored->width == actual.width && stored->height == actual.height && stored->pixels == actual.pixels)
                return;
            if (!write_picture(actual, e.picture_file, error)) return fail(where, "picture " + e.picture + ": " + error);
            result_.updated.push_back(e.picture_file.generic_string());
            return;
        }
        if (!stored) {
            fail(where, "picture " + e.picture + ": " +
                            (error.empty() ? "no stored picture (panelhost test --update writes it)" : "cannot be read: " + error));
            return;
        }
        // The picture passes when the sizes agree and no more than e.pixels pixels differ by more
        // than e.channel.
        PictureDifference difference = compare(*stored, actual, e.channel);
        if (difference.same_size && difference.changed <= e.pixels) return;
        // Output files are named from the scenario, the step and the picture. Scenario
        // "door.json", step 3 and picture "lamp.png" give "door.step3.lamp.actual.png" and
        // "door.step3.lamp.diff.png" under options_.out.
        std::string stem = scenario_.file.stem().string() + ".step" + std::to_string(number) + "." +
                           e.picture_file.stem().string();
        std::filesystem::path actual_file = options_.out / (stem + ".actual.png");
        std::filesystem::path diff_file = options_.out / (stem + ".diff.png");
        std::string written;
        // If either write fails, the write error replaces the file paths, and the mismatch is
        // still reported.
        if (write_picture(actual, actual_file, error) &&
            write_picture(difference_picture(*stored, actual, e.channel), diff_file, error))
            written = "; actual " + actual_file.generic_string() + ", difference " + diff_file.generic_string();
        else
            written = "; " + error;
        std::string what = difference.same_size
                               ? std::to_string(difference.changed) + " pixels differ by more than " +
                                     std::to_string(e.channel) + " (up to " + std::to_string(difference.largest) +
                                     "), " + std::to_string(e.pixels) + " may"
                               : "stored " + std::to_string(stored->width) + " x " + std::to_string(stored->height) +
                                     ", drawn " + std::to_string(actual.width) + " x " + std::to_string(actual.height);
        fail(where, "picture " + e.picture + ": expected it as stored, got " + what + written);
    }

    // The four references belong to run_scenario and must outlive the Run.
    const Scenario& scenario_;
    const RunOptions& options_;
    ScenarioResult& result_;
    live::LivePanel& panel_;
    // Events received since the current step began, appended by the listener during the panel's
    // cycles.
    std::vector<json> events_;
    // Latest panel state. Pointers returned by gauge_of point into it.
    json state_;
};

// Escapes text for both XML attributes and element content. The unsigned cast keeps bytes of 0x80
// and above unchanged, so UTF-8 text passes through.
std::string xml_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default:
                // XML 1.0 has no other control characters.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r') out += ' ';
                else out += c;
        }
    }
    return out;
}

}  // namespace

// The time covers reading, loading and every step. Only ScenarioError is caught here, so it marks
// the scenario unusable, while other exceptions reach the caller.
ScenarioResult run_scenario(const std::filesystem::path& file, const RunOptions& options) {
    auto started = std::chrono::steady_clock::now();
    ScenarioResult result;
    result.file = file;
    result.name = file.filename().string();
    try {
        Scenario scenario = read_scenario(file);
        live::LiveOptions panel_options;
        panel_options.sources = scenario.sources;
        panel_options.gauges = scenario.gauges;
        // With options.gauges set, the panel's gauges come from there, and each module source is
        // replaced by the file of the same name in that directory.
        if (options.gauges) {
            panel_options.gauges = options.gauges;
            for (auto& source : panel_options.sources)
                if (is_module_file(std::filesystem::u8path(source)))
                    source = live::utf8((*options.gauges / std::filesystem::u8path(source).filename()).generic_u8string());
        }
        panel_options.rate = scenario.rate;
        // Stepped means the panel advances only when step() is called, so Run decides every cycle.
        panel_options.stepped = true;
        std::unique_ptr<live::LivePanel> panel;
        try {
            // Panel construction errors become ScenarioErrors prefixed with "load", so a panel
            // that cannot open makes the scenario unusable rather than ending the whole run.
            panel = std::make_unique<live::LivePanel>(panel_options);
        } catch (const std::exception& error) {
            throw ScenarioError(file.string() + ": load: " + error.what());
        }
        // The Run is a temporary, and the panel is destroyed when the try block ends.
        Run(scenario, options, result, *panel).run();
    } catch (const ScenarioError& error) {
        result.unusable = error.what();
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

// An unusable scenario counts as an error even if it also has failures. A failure is counted only
// for usable scenarios. The same counts go on both testsuites and testsuite.
std::string junit_xml(const std::vector<ScenarioResult>& results) {
    int failures = 0, errors = 0;
    double seconds = 0;
    for (const auto& result : results) {
        failures += !result.failures.empty() && result.unusable.empty();
        errors += !result.unusable.empty();
        seconds += result.seconds;
    }
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::string counts = " tests=\"" + std::to_string(results.size()) + "\" failures=\"" + std::to_string(failures) +
                         "\" errors=\"" + std::to_string(errors) + "\" time=\"" + number_text(seconds) + "\"";
    xml << "<testsuites" << counts << ">\n";
    xml << "  <testsuite name=\"panelhost test\"" << counts << ">\n";
    for (const auto& result : results) {
        xml << "    <testcase classname=\"scenarios\" name=\"" << xml_text(result.name) << "\" file=\""
            << xml_text(result.file.string()) << "\" time=\"" << number_text(result.seconds) << "\"";
        if (result.passed()) {
            xml << "/>\n";
            continue;
        }
        xml << ">\n";
        // A result that did not pass and is not unusable has at least one failure, so front()
        // below has a line. The message holds the first line and the body holds all of them.
        if (!result.unusable.empty()) {
            xml << "      <error message=\"" << xml_text(result.unusable) << "\">" << xml_text(result.unusable)
                << "</error>\n";
        } else {
            std::string all;
            for (const auto& line : result.failures) all += line + "\n";
            xml << "      <failure message=\"" << xml_text(result.failures.front()) << "\">" << xml_text(all)
                << "</failure>\n";
        }
        xml << "    </testcase>\n";
    }
    xml << "  </testsuite>\n</testsuites>\n";
    return xml.str();
}

}  // namespace host::scenario
