#include "simulation.h"

#include "panel_services.h"

namespace host {

const std::vector<EventVariable>& Simulation::event_variables() {
    static const std::vector<EventVariable> table = {
        {key_adf_inner_word, token_adf_inner_word},
        {key_adf_outer_word, token_adf_outer_word},
        {key_com_word, token_com_word},
    };
    return table;
}

void Simulation::key_event(std::uint32_t event_id, std::uint32_t value) {
    events_.push_back({event_id, value});
    for (const auto& sets : event_variables())
        if (sets.event_id == event_id) variables_.set_word(sets.token, value);
}

}  // namespace host
