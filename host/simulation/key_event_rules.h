// A panel's own rules for key events that the built-in simulation does not
// act on, read from a JSON file beside the panel file (panel.cfg: 
// panel.rules.json):
//
//   {"rules": [
//     {"event": "0x10136", "toggles": "0x15"},
//     {"event": "0x10173", "sets": "0x3D", "to": 100},
//     {"event": "0x10200", "sets": "0x92"},
//     {"event": "0x10201", "adds": "0x3D", "by": 5}
//   ]}
//
// "toggles" sets the token to 1 where it is 0 and to 0 otherwise; "sets"
// sets it to "to", or to the value sent where "to" is not given; "adds"
// adds "by" (default 1). An event the built-in simulation acts on takes no
// rule: the simulation's one effect stays the only one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct KeyEventRule {
    enum class Action { toggles, sets, adds };
    std::uint32_t event = 0;
    Action action = Action::toggles;
    std::uint32_t token = 0;
    std::optional<double> amount;  // "to" or "by"
    bool operator==(const KeyEventRule&) const = default;
};

// A variable's new value, as a rule gives it.
struct RuleChange {
    std::uint32_t token;
    double value;
    bool operator==(const RuleChange&) const = default;
};

class RulesError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class KeyEventRules {
public:
    KeyEventRules() = default;
    // Reads rules from JSON text; `source` names it in errors. Throws
    // RulesError naming the rule and what is wrong with it.
    static KeyEventRules parse(std::string_view text, const std::string& source);
    // The rules file that belongs to a panel file, whether it is there or not.
    static std::filesystem::path file_beside(const std::filesystem::path& panel_file);
    // The rules beside a panel file, none where there is no such file.
    // Throws RulesError for a file that cannot be read or used.
    static KeyEventRules read_beside(const std::filesystem::path& panel_file);

    const std::vector<KeyEventRule>& rules() const { return rules_; }
    // What the rules do on an event, given each variable's value now.
    std::vector<RuleChange> apply(std::uint32_t event, std::uint32_t value,
                                  const std::function<double(std::uint32_t)>& current) const;
    // What the rules do on an event, in words; nothing where no rule acts.
    std::optional<std::string> describe(std::uint32_t event) const;

private:
    std::vector<KeyEventRule> rules_;
};

// A key event's effect in words, the built-in simulation's or the panel's
// rules', or what a page shows for one that reaches nothing.
std::string key_event_effect_text(std::uint32_t event, const KeyEventRules& rules);
bool key_event_has_effect(std::uint32_t event, const KeyEventRules& rules);

}  // namespace host
