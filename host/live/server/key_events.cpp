// The live panel's key events, from the gauges and from the page: what the
// simulation and the panel's rules do with each, and the catalogue of names
// the page shows them by.
#include "live_panel.h"

#include <windows.h>

#include <algorithm>

#include "simulation.h"

#include "live_limits.h"
#include "live_panel_shared.h"

namespace host::live {

using nlohmann::json;

// Builds one JSON event for the key event and keeps it among the latest. It then tells the
// listener, sets the variable the simulation ties to this event, and applies every change the
// panel's rules derive from it. A null `from` means the page sent it, so it is logged as "page"
// with no window or module.
void LivePanel::key_event(std::uint32_t id, std::uint32_t value, const Slot* from) {
    json out = {{"type", "key_event"}, {"id", hex_text(id)}, {"value", value}, {"value_hex", hex_text(value)},
                {"frame", frame_}, {"effect", key_event_effect_text(id, rules_)},
                {"reaches", key_event_has_effect(id, rules_)}};
    if (from) {
        out["gauge"] = from->key;
        out["window"] = from->window;
        out["module"] = from->module_name;
    } else {
        out["gauge"] = "page";
    }
    if (const KeyEventName* name = key_event_name(id)) out["name"] = name->name;
    std::optional<std::uint32_t> sets = Simulation::variable_set_by(id);
    // Digits are added only when the event sets a word variable; word_digits keeps the low 16
    // bits, so a value of 0x11850 shows as "1850".
    if (sets && VariableStore::form_of(*sets) == VariableForm::word) out["digits"] = word_digits(value);
    key_events_.push_back(out);
    while (key_events_.size() > key_events_kept) key_events_.pop_front();
    emit(out);
    // The host's simulation: the radio events set their word. A gauge that
    // sent it has done so in its own process already.
    if (sets) {
        // A swept token stops being swept before it is set, and the page is told why.
        stop_sweep(*sets, "a key event set it");
        // The sending gauge's id is passed as the slot to leave out, or -1 from the page, so every
        // gauge but the sender hears the new value.
        set_variable(*sets, value, VariableStore::form_of(*sets) == VariableForm::word, from ? from->id : -1);
    }
    // Gives the rules each token's present value: 0 for a token with no variable yet, and a word
    // widened to double.
    auto current = [this](std::uint32_t token) {
        auto found = variables_.find(token);
        if (found == variables_.end()) return 0.0;
        return VariableStore::form_of(token) == VariableForm::word ? double(found->second.word) : found->second.number;
    };
    for (const auto& change : rules_.apply(id, value, current)) {
        // A change to a token already held always goes through. A change to a new token is dropped
        // once variables_ holds most_variables (512).
        if (!variables_.count(change.token) && variables_.size() >= live_limits::most_variables) continue;
        stop_sweep(change.token, "a key event rule set it");
        set_variable(change.token, change.value, false, -1);
    }
}

// Does nothing for a token that is not being swept; otherwise it ends the sweep and emits one
// event giving the reason.
void LivePanel::stop_sweep(std::uint32_t token, const char* why) {
    if (!sweeps_.erase(token)) return;
    emit({{"type", "sweep"}, {"token", hex_text(token)}, {"sweeping", false}, {"why", why}});
}

// Lists every named token with its form and its optional display scaling, then the key events.
// Each event carries its effect under the current rules.
json LivePanel::catalogue_json() const {
    json tokens = json::array();
    for (const auto& entry : token_names()) {
        json item = {{"token", hex_text(entry.token)},
                     {"name", entry.name},
                     {"kind", entry.form == VariableForm::word ? "word" : "number"},
                     {"unit", entry.unit},
                     {"meaning", entry.meaning},
                     {"read_by", entry.read_by}};
        if (entry.shown)
            item["shown"] = {{"factor", entry.shown->factor}, {"offset", entry.shown->offset},
                             {"low", entry.shown->low},       {"high", entry.shown->high},
                             {"unit", entry.shown->unit}};
        tokens.push_back(item);
    }
    // The catalogue's events, then those only the panel's rules know.
    json events = json::array();
    auto add_event = [&](std::uint32_t id, const KeyEventName* name) {
        json item = {{"id", hex_text(id)}, {"effect", key_event_effect_text(id, rules_)},
                     {"reaches", key_event_has_effect(id, rules_)}};
        if (name) {
            item["name"] = name->name;
            item["sent_by"] = name->sent_by;
            item["value"] = name->value;
        }
        events.push_back(item);
    };
    for (const auto& entry : key_event_names()) add_event(entry.id, &entry);
    // Events that only the rules name are each added once, in the order of their first rule, after
    // the catalogue's own events.
    std::vector<std::uint32_t> ruled;
    for (const auto& rule : rules_.rules())
        if (!key_event_name(rule.event) && std::find(ruled.begin(), ruled.end(), rule.event) == ruled.end())
            ruled.push_back(rule.event);
    for (auto id : ruled) add_event(id, nullptr);
    return {{"tokens", tokens}, {"key_events", events}};
}

}  // namespace host::live
