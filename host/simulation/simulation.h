// A small stand-in for the simulation behind the key events: the radio
// events set their frequency variable to the word sent; every event is
// recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "variable_store.h"

namespace host {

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
