/*
 * Parses a TOML scenario file into Scenario, Step and Expectation values, refusing anything it
 * does not understand with a ScenarioError that names the file, the line and the field.
 * read_scenario reads the bounded file and parses it, then reads [load] and each [[step]] through
 * read_step, which reads its [[step.expect]] tables through read_expectation. Every table is read
 * through a Fields object: only refuses unknown names before anything else, and finish refuses any
 * present field that was never looked up. Paths are resolved against the scenario's folder by
 * beside. The load window and rate are read before the steps, because steps and expectations
 * default to them.
 */
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "bounded_file.h"
#include "live_panel_shared.h"
#include "routes.h"
#include "variable_store.h"

namespace host::scenario {

using live::hex_text;

namespace {

// A scenario is a page of text; a larger file is a mistake.
constexpr std::uintmax_t most_scenario_bytes = 4u * 1024 * 1024;

// The line comes from toml++'s source region of the node, so each error points into the scenario
// file.
int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Reads one table's fields, each at most once, and refuses the fields it
// was not asked about.
class Fields {
public:
    // file_ and table_ are held by reference, so a Fields must not outlive the string and table it
    // was given.
    Fields(const std::string& file, const toml::table& table, std::string where)
        : file_(file), table_(table), where_(std::move(where)) {}

    [[noreturn]] void fail(const toml::node* node, const std::string& field, const std::string& problem) const {
        int line = node ? line_of(*node) : line_of(table_);
        // Messages read like "a.toml:12: step 3: click: must be a window point [x, y]". Without a
        // node, the table's own line is used.
        throw ScenarioError(file_ + ":" + std::to_string(line) + ": " + where_ + (field.empty() ? "" : field + ": ") + problem);
    }

    const toml::node* find(const std::string& field) {
        // A lookup marks the field as read even when it is absent, so finish checks only fields
        // that are present and unread.
        used_.insert(field);
        return table_.get(field);
    }
    // has does not mark the field, so a field only tested here still counts as unread at finish.
    bool has(const std::string& field) const { return table_.contains(field); }
    int line() const { return line_of(table_); }

    std::optional<std::string> text(const std::string& field) {
        const toml::node* node = find(field);
        if (!node) return std::nullopt;
        if (!node->is_string()) fail(node, field, "must be text in quotes");
        return node->value<std::string>();
    }
    std::optional<long long> whole(const std::string& field, long long low, long long high) {
        const toml::node* node = find(field);
        if (!node) return std::nullopt;
        if (!node->is_integer()) fail(node, field, "must be a whole number");
        long long value = *node->value<long long>();
        // Both bounds are inclusive.
        if (value < low || value > high)
            fail(node, field, "must be from " + std::to_string(low) + " to " + std::to_string(high));
        return value;
    }
    std::optional<double> number(const std::string& field, bool finite = true) {
        const toml::node* node = find(field);
        if (!node) return std::nullopt;
        // is_number accepts integers too, so rate = 18 and rate = 18.0 both read.
        std::optional<double> value = node->is_number() ? node->value<double>() : std::nullopt;
        if (!value) fail(node, field, "must be a number");
        // Passing finite = false lets nan and inf through, which variable values need.
        if (finite && !std::isfinite(*value)) fail(node, field, "must be finite");
        return value;
    }
    // A token or 32-bit word: a whole number, or text such as "0x3D".
    std::optional<std::uint32_t> word(const std::string& field) {
        const toml::node* node = find(field);
        if (!node) return std::nullopt;
        // The TOML value becomes JSON so the live panel's parse_word can read it. A node that is
        // neither an integer nor text is passed on as JSON null.
        nlohmann::json value = node->is_integer()  ? nlohmann::json(*node->value<long long>())
                               : node->is_string() ? nlohmann::json(*node->value<std::string>())
                                                   : nlohmann::json();
        try {
            return live::parse_word(value, field.c_str());
        } catch (const std::invalid_argument& error) {
            fail(node, field, error.what());
        }
    }
    std::uint32_t token(const std::string& field) {
        std::optional<std::uint32_t> value = word(field);
        // Callers ask only for the field whose presence chose the step or expectation kind, so a
        // value is there. A token of 0 is refused.
        if (value && *value == 0) fail(table_.get(field), field, "token 0 is no variable");
        return *value;
    }
    // A variable's value as its token's form takes it: a word, or any
    // number (nan and inf included).
    double value_of(std::uint32_t token, const std::string& field) {
        // Presence is checked here because word and number return nothing for an absent field.
        if (!has(field)) fail(nullptr, field, "is missing");
        // The token's form decides the reading: a word-form token takes an integer or hex text,
        // and that word is held as a double.
        if (VariableStore::form_of(token) == VariableForm::word) return *word(field);
        return *number(field, false);
    }

    // A field of none of these names is a mistake, named before anything
    // else is said of the table.
    void only(std::initializer_list<const char*> names) const {
        // Runs before any field is read, so a misspelt name is reported ahead of other errors in
        // the same table.
        for (const auto& [key, node] : table_) {
            std::string name(key.str());
            if (std::none_of(names.begin(), names.end(), [&](const char* known) { return name == known; }))
                fail(&node, name, "is no field of this table");
        }
    }

    // Every field not read is a mistake: a misspelt name would be ignored.
    void finish() const {
        // Called last, after every field the kind needs has been looked up.
        for (const auto& [key, node] : table_) {
            std::string name(key.str());
            if (!used_.count(name)) fail(&node, name, "is no field of this table");
        }
    }

private:
    const std::string& file_;
    const toml::table& table_;
    std::string where_;
    std::set<std::string> used_;
};

std::filesystem::path beside(const Scenario& scenario, const std::string& path) {
    // u8path takes the TOML text as UTF-8, so non-ASCII paths survive on Windows.
    std::filesystem::path given = std::filesystem::u8path(path);
    // With '/' throughout, as it is written and as reports show it.
    return std::filesystem::path((given.is_absolute() ? given : scenario.file.parent_path() / given).generic_u8string());
}

Expectation read_expectation(const std::string& file, const Scenario& scenario, const toml::table& table,
                             const std::string& where) {
    Fields fields(file, table, where);
    fields.only({"key_event", "value", "digits", "variable", "tolerance", "sound", "buffer", "channels", "rate", "bits",
                 "samples_hash", "fault", "routine", "picture", "window", "gauge", "pixels", "channel"});
    Expectation e;
    e.line = fields.line();
    // The order of kinds must match Expectation::Kind, because the index found is cast to the
    // enum; reordering either list breaks the mapping.
    static const char* const kinds[] = {"key_event", "variable", "sound", "fault", "picture"};
    int given = 0;
    for (int i = 0; i < 5; ++i)
        if (fields.has(kinds[i])) {
            e.kind = static_cast<Expectation::Kind>(i);
            ++given;
        }
    // Both an expectation with no kind and one with two kinds are refused.
    if (given != 1)
        fields.fail(nullptr, "", "an expectation names exactly one of key_event, variable, sound, fault, picture");
    switch (e.kind) {
        case Expectation::Kind::key_event:
            // get is non-null here because has chose this kind. An integer key_event gives no
            // string, which is not equal to "none", so it goes on to be read as a word.
            if (table.get("key_event")->value<std::string>() == "none") {
                e.no_key_event = true;
                // The lookup only marks the field as read, since "none" is not parsed as a word.
                fields.find("key_event");
                break;
            }
            e.event_id = *fields.word("key_event");
            e.event_value = fields.word("value");
            e.digits = fields.text("digits");
            break;
        case Expectation::Kind::variable:
            e.token = fields.token("variable");
            e.number = fields.value_of(e.token, "value");
            e.tolerance = fields.number("tolerance").value_or(0);
            // The tolerance defaults to 0, which asks for an exact match; a negative tolerance is
            // refused.
            if (e.tolerance < 0) fields.fail(table.get("tolerance"), "tolerance", "must be 0 or more");
            break;
        case Expectation::Kind::sound:
            e.action = *fields.text("sound");
            if (e.action != "play" && e.action != "stop" && e.action != "position" && e.action != "create")
                fields.fail(table.get("sound"), "sound", "must be \"play\", \"stop\", \"position\" or \"create\"");
            // Each sound field is optional, and the expectation leaves out any that is not given.
            if (auto v = fields.whole("buffer", 0, 1 << 30)) e.buffer = static_cast<int>(*v);
            if (auto v = fields.whole("channels", 1, 64)) e.channels = static_cast<int>(*v);
            if (auto v = fields.whole("rate", 1, 1000000)) e.rate = static_cast<int>(*v);
            if (auto v = fields.whole("bits", 1, 64)) e.bits = static_cast<int>(*v);
            e.samples_hash = fields.text("samples_hash");
            break;
        case Expectation::Kind::fault:
            e.fault = *fields.text("fault");
            if (e.fault != "none" && e.fault != "stopped" && e.fault != "crashed")
                fields.fail(table.get("fault"), "fault", "must be \"none\", \"stopped\" or \"crashed\"");
            e.routine = fields.text("routine").value_or("");
            // A step that expects no fault may not name a routine.
            if (e.fault == "none" && !e.routine.empty())
                fields.fail(table.get("routine"), "routine", "a step without a fault names no routine");
            break;
        case Expectation::Kind::picture:
            e.picture = *fields.text("picture");
            if (e.picture.empty()) fields.fail(table.get("picture"), "picture", "names no file");
            e.picture_file = beside(scenario, e.picture);
            // The window defaults to [load]'s window, which is already read because steps come
            // after load.
            e.window = static_cast<int>(fields.whole("window", 0, 99).value_or(scenario.window));
            e.gauge = fields.text("gauge");
            // A pixels value of 0 by default means no pixel may differ by more than the channel
            // tolerance.
            e.pixels = static_cast<long>(fields.whole("pixels", 0, 16777216).value_or(0));
            e.channel = static_cast<int>(fields.whole("channel", 0, 255).value_or(0));
            break;
    }
    fields.finish();
    return e;
}

Step read_step(const std::string& file, const Scenario& scenario, const toml::table& table, int number) {
    std::string where = "step " + std::to_string(number) + ": ";
    Fields fields(file, table, where);
    fields.only({"set", "value", "click", "click_area", "gauge", "window", "cycles", "sweep", "from", "to", "reload",
                 "expect"});
    Step step;
    step.line = fields.line();
    // The order must match Step::Kind, because the index found is cast to the enum.
    static const char* const kinds[] = {"set", "click", "click_area", "cycles", "sweep", "reload"};
    int given = 0;
    for (int i = 0; i < 6; ++i)
        if (fields.has(kinds[i]) && !(i == 3 && fields.has("sweep"))) {
            step.kind = static_cast<Step::Kind>(i);
            ++given;
        }
    if (given != 1)
        fields.fail(nullptr, "", "a step is exactly one of set, click, click_area, cycles, sweep, reload");
    // The window is read for every kind, so it is accepted on any step.
    step.window = static_cast<int>(fields.whole("window", 0, 99).value_or(scenario.window));
    switch (step.kind) {
        case Step::Kind::set:
            step.token = fields.token("set");
            step.number = fields.value_of(step.token, "value");
            break;
        case Step::Kind::click: {
            const toml::node* node = fields.find("click");
            const toml::array* point = node->as_array();
            // as_array gives null for anything that is not an array, and that is refused here too.
            if (!point || point->size() != 2 || !(*point)[0].is_integer() || !(*point)[1].is_integer())
                fields.fail(node, "click", "must be a window point [x, y]");
            step.x = static_cast<int>(*(*point)[0].value<long long>());
            step.y = static_cast<int>(*(*point)[1].value<long long>());
            break;
        }
        case Step::Kind::click_area:
            step.area = static_cast<int>(*fields.whole("click_area", 0, 100000));
            // Checked with has so that the message can say what gauge means.
            if (!fields.has("gauge")) fields.fail(nullptr, "gauge", "is missing: the gauge whose area, such as \"gauge02\"");
            step.gauge = *fields.text("gauge");
            break;
        case Step::Kind::cycles:
            step.cycles = static_cast<int>(*fields.whole("cycles", 1, 100000));
            break;
        case Step::Kind::sweep:
            step.token = fields.token("sweep");
            // Only numeric variables are swept, one value a cycle.
            if (VariableStore::form_of(step.token) == VariableForm::word)
                fields.fail(table.get("sweep"), "sweep", "a word is not swept");
            if (!fields.has("from") || !fields.has("to"))
                fields.fail(nullptr, fields.has("from") ? "to" : "from", "is missing");
            step.from = *fields.number("from");
            step.to = *fields.number("to");
            // The default is four seconds of cycles: a rate of 18 gives lround(72) = 72, and a
            // rate of 0.5 gives 2. Rate is limited to 0.5..200, so the default stays within
            // 2..800.
            step.cycles = static_cast<int>(fields.whole("cycles", 1, 100000).value_or(static_cast<long long>(std::lround(4 * scenario.rate))));
            break;
        case Step::Kind::reload:
            step.gauge = *fields.text("reload");
            // "all" is stored as an empty gauge name, which stands for every gauge.
            if (step.gauge == "all") step.gauge.clear();
            break;
    }
    // Expectations are optional; a step without them is only carried out.
    if (const toml::node* node = fields.find("expect")) {
        const toml::array* list = node->as_array();
        if (!list) fields.fail(node, "expect", "must be [[step.expect]] tables");
        for (const auto& each : *list) {
            if (!each.is_table()) fields.fail(&each, "expect", "must be [[step.expect]] tables");
            // The location grows to "step 3: expect: ", so an expectation's errors name their
            // step.
            step.expect.push_back(read_expectation(file, scenario, *each.as_table(), where + "expect: "));
        }
    }
    fields.finish();
    return step;
}

// Default stream precision gives six significant digits, so 100 reads "100" and 0.1234567 reads
// "0.123457". Reports stay short.
std::string number_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

std::string Step::describe(int number) const {
    std::string what;
    switch (kind) {
        case Kind::set:
            what = "set " + hex_text(token) + " = " +
                   (VariableStore::form_of(token) == VariableForm::word ? hex_text(static_cast<std::uint32_t>(this->number))
                                                                         : number_text(this->number));
            break;
        case Kind::click:
            what = "click " + std::to_string(x) + "," + std::to_string(y) + " in window " + std::to_string(window);
            break;
        case Kind::click_area:
            what = "click " + gauge + " area " + std::to_string(area);
            break;
        case Kind::cycles:
            what = std::to_string(cycles) + " cycles";
            break;
        case Kind::sweep:
            what = "sweep " + hex_text(token) + " " + number_text(from) + " to " + number_text(to);
            break;
        case Kind::reload:
            what = "reload " + (gauge.empty() ? std::string("all") : gauge);
            break;
    }
    return "step " + std::to_string(number) + " (" + what + ", line " + std::to_string(line) + ")";
}

Scenario read_scenario(const std::filesystem::path& path) {
    Scenario scenario;
    scenario.file = path;
    scenario.name = path.filename().string();
    std::string file = path.string();
    std::string text;
    if (std::string why = read_bounded(path, most_scenario_bytes, text); !why.empty())
        throw ScenarioError(file + ": cannot be read: " + why);
    toml::table root;
    try {
        // The file name is given to toml++ so that parse errors carry it, and the error is
        // rethrown below with its line.
        root = toml::parse(text, std::string_view(file));
    } catch (const toml::parse_error& error) {
        throw ScenarioError(file + ":" + std::to_string(error.source().begin.line) + ": " +
                            std::string(error.description()));
    }
    Fields top(file, root, "");
    const toml::node* load_node = top.find("load");
    if (!load_node || !load_node->is_table())
        throw ScenarioError(file + ":1: load: is missing: [load] names a panel file or module files");
    {
        const toml::table& load = *load_node->as_table();
        Fields fields(file, load, "load: ");
        // Naming both panel and modules, or neither, is refused.
        if (fields.has("panel") == fields.has("modules"))
            fields.fail(nullptr, "panel", "name a panel file (panel = ...) or module files (modules = [...]), one of them");
        if (auto panel = fields.text("panel")) scenario.sources.push_back(live::utf8(beside(scenario, *panel)));
        if (const toml::node* modules = fields.find("modules")) {
            const toml::array* list = modules->as_array();
            if (!list || list->empty()) fields.fail(modules, "modules", "must be a list of module files");
            for (const auto& each : *list) {
                if (!each.is_string()) fields.fail(&each, "modules", "must be a list of module files");
                std::filesystem::path module = beside(scenario, *each.value<std::string>());
                // Only ".gau" and ".GAU" are accepted, so a file named "A.Gau" is refused.
                if (module.extension() != ".gau" && module.extension() != ".GAU")
                    fields.fail(&each, "modules", module.filename().string() + " is no .gau module file");
                scenario.sources.push_back(live::utf8(module));
            }
        }
        // Existence is checked after every source has been collected, and the error is attached to
        // the panel or modules field, whichever was given.
        for (const auto& source : scenario.sources)
            if (!std::filesystem::is_regular_file(std::filesystem::u8path(source)))
                fields.fail(load.get(fields.has("panel") ? "panel" : "modules"), fields.has("panel") ? "panel" : "modules",
                            source + ": no such file");
        if (auto gauges = fields.text("gauges")) {
            scenario.gauges = beside(scenario, *gauges);
            if (!std::filesystem::is_directory(*scenario.gauges))
                fields.fail(load.get("gauges"), "gauges", scenario.gauges->string() + ": no such folder");
        }
        scenario.window = static_cast<int>(fields.whole("window", 0, 99).value_or(0));
        // Without a rate, 18 cycles a second is used.
        scenario.rate = fields.number("rate").value_or(18.0);
        if (scenario.rate < 0.5 || scenario.rate > 200) fields.fail(load.get("rate"), "rate", "must be from 0.5 to 200");
        fields.finish();
    }
    // Steps are optional; a scenario with none loads and checks nothing after loading.
    if (const toml::node* steps = top.find("step")) {
        const toml::array* list = steps->as_array();
        if (!list) top.fail(steps, "step", "must be [[step]] tables");
        int number = 0;
        for (const auto& each : *list) {
            if (!each.is_table()) top.fail(&each, "step", "must be [[step]] tables");
            // Steps are numbered from 1 in file order, which is the number reports use.
            scenario.steps.push_back(read_step(file, scenario, *each.as_table(), ++number));
        }
    }
    // Top-level keys other than load and step are refused here.
    top.finish();
    return scenario;
}

}  // namespace host::scenario
