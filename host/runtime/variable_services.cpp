// Key events and module-level variables.
#include "panel_host.h"

#include <float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime_shared.h"

namespace host {

// ---------------------------------------------------------------------------
// Key events and module-level variables.
// ---------------------------------------------------------------------------
void PanelHost::send_key_event(std::uint32_t event_id, std::uint32_t value) {
    // The request is traced before the simulation sees it, so the trace keeps the service call
    // even when the event changes nothing.
    record(TraceKind::service, "send_key_event", {event_id, value});
    // The token of the variable this event sets, if any. Its value is taken before the event so
    // that a change can be seen afterwards.
    std::optional<std::uint32_t> sets = Simulation::variable_set_by(event_id);
    Variable old = sets ? variables_.get(*sets) : Variable{};
    simulation_.key_event(event_id, value);
    record(TraceKind::key_event, "key_event", {event_id, value});
    if (sets) {
        Variable now = variables_.get(*sets);
        // The raw words are compared, so only a real change is traced. An event that leaves the
        // value as it was yields a service and a key_event entry but no variable entry.
        if (now.word != old.word) record(TraceKind::variable, "variable", {*sets, now.word});
    }
}

void PanelHost::init_module_var(ModuleVar* var) {
    // The token is read only when the pointer lies in writable memory of the calling module's
    // image; otherwise 0 is traced, so building the entry does not touch a bad pointer.
    record(TraceKind::service, "init_module_var",
           {word_of(var), calling_module() && calling_module()->image().writable(var, sizeof(ModuleVar)) ? var->token : 0});
    Module* module = calling_module();
    if (!module || !module->image().writable(var, sizeof(ModuleVar))) {
        fail((module ? module->file_name() : std::string("?")) + ": init_module_var was given " +
             hex(address_of(var)) + ", which is not a ModuleVar in writable memory of the module image");
        // Returning here leaves bound_vars_ and the variable store untouched for a refused
        // pointer.
        return;
    }
    // The token held at binding is remembered. A second init of the same variable overwrites it,
    // and a read before any init is reported.
    bound_vars_[var] = var->token;
    variables_.refresh(*var);
}

void PanelHost::read_module_var(ModuleVar* var) {
    Module* module = calling_module();
    bool inside = module && module->image().writable(var, sizeof(ModuleVar));
    record(TraceKind::service, "read_module_var", {word_of(var), inside ? var->token : 0});
    if (!inside) {
        fail((module ? module->file_name() : std::string("?")) + ": read_module_var was given " +
             hex(address_of(var)) + ", which is not a ModuleVar in writable memory of the module image");
        return;
    }
    // An unbound read is reported, but the variable is still refreshed below, because this failure
    // does not return.
    if (!bound_vars_.count(var))
        fail(module->file_name() + ": read_module_var on the variable of token " + hex(var->token) +
             " before init_module_var bound it");
    variables_.refresh(*var);
}

}  // namespace host
