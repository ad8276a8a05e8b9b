/*
 * Reads, checks and applies a panel's key event rules: a JSON file beside the panel, each rule
 * toggling, setting or adding to one token when a given key event arrives. parse rejects malformed
 * entries with an error naming the rule, and it rejects rules for events the built-in simulation
 * already handles. apply turns one event into an ordered list of token changes, and describe and
 * the free functions explain what an event does, built-in effect first.
 */
#include "key_event_rules.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bounded_file.h"
#include "defect.h"
#include "simulation.h"

namespace host {

using nlohmann::json;

namespace {

// A rules file is a few lines; these bound what a wrong file can make the
// host read and hold.
constexpr std::uintmax_t most_rules_file_bytes = 1024 * 1024;
// A rules file with more entries than this is rejected whole.
constexpr std::size_t most_rules = 1024;

// These names double as the JSON keys of the actions, so parsing and describing share them.
const char* action_name(KeyEventRule::Action action) {
    switch (action) {
        case KeyEventRule::Action::toggles: return "toggles";
        case KeyEventRule::Action::sets: return "sets";
        case KeyEventRule::Action::adds: return "adds";
    }
    return "?";
}

}  // namespace

// Rules are numbered from 1 in error messages. The first problem throws, and no partial rule set
// is returned.
KeyEventRules KeyEventRules::parse(std::string_view text, const std::string& source) {
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) throw RulesError(source + ": not JSON (see the README's \"Key event rules\")");
    if (!document.is_object() || !document.contains("rules") || !document["rules"].is_array())
        throw RulesError(source + ": must be a JSON object with a \"rules\" array");
    const json& list = document["rules"];
    if (list.size() > most_rules)
        throw RulesError(source + ": " + std::to_string(list.size()) + " rules, over " + std::to_string(most_rules));
    KeyEventRules out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& entry = list[i];
        std::string where = source + ": rule " + std::to_string(i + 1);
        auto fail = [&](const std::string& problem) { throw RulesError(where + ": " + problem); };
        if (!entry.is_object()) fail("must be an object such as {\"event\": \"0x10136\", \"toggles\": \"0x15\"}");
        // Accepts an unsigned JSON number up to 0xFFFFFFFF, or text read by number_from_text. Zero
        // is refused, and so are negatives and fractions, which are not unsigned. So 21 and "0x15"
        // pass, while 0, -1 and 1.5 fail.
        auto number_of = [&](const char* name) -> std::uint32_t {
            const json& value = entry[name];
            std::optional<std::uint32_t> number;
            if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFull)
                number = value.get<std::uint32_t>();
            else if (value.is_string())
                number = number_from_text(value.get_ref<const std::string&>());
            if (!number || *number == 0)
                fail(std::string("\"") + name + "\" must be a number from 1 or text such as \"0x15\", not " + value.dump());
            return *number;
        };
        KeyEventRule rule;
        if (!entry.contains("event")) fail("\"event\" is missing");
        rule.event = number_of("event");
        int actions = 0;
        // Each present action key overwrites the rule, and the count below makes sure exactly one
        // was present.
        for (auto action : {KeyEventRule::Action::toggles, KeyEventRule::Action::sets, KeyEventRule::Action::adds})
            if (entry.contains(action_name(action))) {
                ++actions;
                rule.action = action;
                rule.token = number_of(action_name(action));
            }
        if (actions != 1) fail("needs exactly one of \"toggles\", \"sets\" and \"adds\"");
        // Keys are checked only after the action is known: "to" belongs only to sets and "by" only
        // to adds.
        for (const auto& [key, value] : entry.items()) {
            bool known = key == "event" || key == action_name(rule.action) ||
                         (key == "to" && rule.action == KeyEventRule::Action::sets) ||
                         (key == "by" && rule.action == KeyEventRule::Action::adds);
            if (!known) fail("\"" + key + "\" has no meaning in a rule that " + action_name(rule.action));
            if ((key == "to" || key == "by") && (!value.is_number() || !std::isfinite(value.get<double>())))
                fail("\"" + key + "\" must be a finite number");
        }
        // A sets rule without "to" stores the event's value, and an adds rule without "by" adds 1.
        if (entry.contains("to")) rule.amount = entry["to"].get<double>();
        if (entry.contains("by")) rule.amount = entry["by"].get<double>();
        // An event the built-in simulation already acts on cannot also carry a panel rule.
        if (auto effect = key_event_effect(rule.event))
            fail("key event " + hex(rule.event) + " already " + *effect + " in the built-in simulation");
        out.rules_.push_back(rule);
    }
    return out;
}

// replace_extension swaps only the last extension, so "panels/main.json" becomes
// "panels/main.rules.json".
std::filesystem::path KeyEventRules::file_beside(const std::filesystem::path& panel_file) {
    std::filesystem::path rules = panel_file;
    rules.replace_extension(".rules.json");
    return rules;
}

// A missing file means no rules. A file that is present but too large or unreadable throws.
KeyEventRules KeyEventRules::read_beside(const std::filesystem::path& panel_file) {
    std::filesystem::path path = file_beside(panel_file);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {};
    std::string text;
    if (auto why = read_bounded(path, most_rules_file_bytes, text); !why.empty())
        throw RulesError(path.string() + ": " + why);
    return parse(text, path.string());
}

// Rules for this event run in file order and may change the same token more than once. The last
// change to a token is its final value.
std::vector<RuleChange> KeyEventRules::apply(std::uint32_t event, std::uint32_t value,
                                             const std::function<double(std::uint32_t)>& current) const {
    std::vector<RuleChange> changes;
    // Each rule sees what the rules before it left.
    auto now = [&](std::uint32_t token) {
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            if (it->token == token) return it->value;
        return current(token);
    };
    for (const auto& rule : rules_) {
        if (rule.event != event) continue;
        switch (rule.action) {
            case KeyEventRule::Action::toggles: changes.push_back({rule.token, now(rule.token) == 0 ? 1.0 : 0.0}); break;
            case KeyEventRule::Action::sets: changes.push_back({rule.token, rule.amount.value_or(value)}); break;
            case KeyEventRule::Action::adds: changes.push_back({rule.token, now(rule.token) + rule.amount.value_or(1)}); break;
        }
    }
    return changes;
}

// Joins every matching rule's text with "; ", and returns nothing when no rule matches the event.
std::optional<std::string> KeyEventRules::describe(std::uint32_t event) const {
    std::string text;
    for (const auto& rule : rules_) {
        if (rule.event != event) continue;
        if (!text.empty()) text += "; ";
        text += std::string(action_name(rule.action)) + " " + token_label(rule.token);
        if (rule.action == KeyEventRule::Action::sets)
            text += rule.amount ? " to " + number_text(*rule.amount) : " to the value sent";
        if (rule.action == KeyEventRule::Action::adds) text += " by " + number_text(rule.amount.value_or(1));
    }
    if (text.empty()) return std::nullopt;
    return "panel rule: " + text;
}

bool key_event_has_effect(std::uint32_t event, const KeyEventRules& rules) {
    return key_event_effect(event) || rules.describe(event);
}

// The built-in simulation's effect comes first, then the panel rules, then a note that nothing
// acts on the event.
std::string key_event_effect_text(std::uint32_t event, const KeyEventRules& rules) {
    if (auto effect = key_event_effect(event)) return *effect;
    if (auto effect = rules.describe(event)) return *effect;
    return "reaches nothing: neither the simulation nor a panel rule acts on it";
}

}  // namespace host
