// A small stand-in for the simulation behind the key events, and the
// catalogue of every variable token and key event the project knows: its
// name, its form and unit, how the gauges show it, and what the simulation
// does on each key event. Everything that names a token or an event (check,
// trace, the live page, the README's table) reads it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "variable_store.h"

namespace host {

// How a gauge shows a number: value * factor + offset, held within low to
// high, in `unit`.
struct ShownAs {
    double factor;
    double offset;
    double low;
    double high;
    const char* unit;
};

// A variable token the gauges read.
struct TokenName {
    std::uint32_t token;
    const char* name;
    VariableForm form;
    const char* unit;     // of the variable's own value; "" where it has none
    const char* meaning;  // what the value stands for, in a few words
    std::optional<ShownAs> shown;
    const char* read_by;  // which gauge reads it, and how
};

// A key event the gauges send or the host sends for them.
struct KeyEventName {
    std::uint32_t id;
    const char* name;
    const char* sent_by;
    const char* value;  // what its value is
    std::uint32_t sets;  // the token the simulation sets to the value sent; 0 for none
};

// A key event as the simulation received it.
struct KeyEventRecord {
    std::uint32_t event_id;
    std::uint32_t value;
    bool operator==(const KeyEventRecord&) const = default;
};

// A variable the simulation sets from a key event.
struct EventVariable {
    std::uint32_t event_id;
    std::uint32_t token;
};

// The catalogue, in token and event order.
const std::vector<TokenName>& token_names();
const std::vector<KeyEventName>& key_event_names();
const TokenName* token_name(std::uint32_t token);
const KeyEventName* key_event_name(std::uint32_t id);
// "0x3D (airspeed)", or "0x3D" for a token the catalogue does not know.
std::string token_label(std::uint32_t token);
// What the built-in simulation does on a key event, in words, or nothing
// where it does nothing.
std::optional<std::string> key_event_effect(std::uint32_t id);
// The value as its gauge shows it ("185 km/h"), where the catalogue says.
std::optional<std::string> shown_text(std::uint32_t token, double value);
// The catalogue as Markdown tables, as the README carries it.
std::string catalogue_markdown();

// A number as people write it: "185", "1.85", no trailing zeros.
std::string number_text(double value);

// A token or key event id written as text: "0x" and one to eight
// hexadecimal digits, or decimal digits without a leading zero (which C
// would read as octal); no sign, no spaces, nothing after.
std::optional<std::uint32_t> number_from_text(std::string_view text);

class Simulation {
public:
    // Every key event that sets a variable, and the variable it sets.
    static const std::vector<EventVariable>& event_variables();
    // What a key event does to the variables: the variable it sets to the
    // value sent, in that variable's form; nothing for an event that sets
    // none. The gauge process's simulation and the live server's copy of the
    // variables both read it here.
    static std::optional<std::uint32_t> variable_set_by(std::uint32_t event_id);

    explicit Simulation(VariableStore& variables) : variables_(variables) {}

    void key_event(std::uint32_t event_id, std::uint32_t value);
    const std::vector<KeyEventRecord>& events() const { return events_; }
    void clear() { events_.clear(); }

private:
    VariableStore& variables_;
    std::vector<KeyEventRecord> events_;
};

}  // namespace host
