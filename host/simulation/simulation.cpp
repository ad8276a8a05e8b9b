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

std::optional<std::uint32_t> Simulation::variable_set_by(std::uint32_t event_id) {
    for (const auto& sets : event_variables())
        if (sets.event_id == event_id) return sets.token;
    return std::nullopt;
}

void Simulation::key_event(std::uint32_t event_id, std::uint32_t value) {
    events_.push_back({event_id, value});
    if (auto token = variable_set_by(event_id)) variables_.set_word(*token, value);
}

}  // namespace host
