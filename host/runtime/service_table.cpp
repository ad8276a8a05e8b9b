// The service table a module calls through: each routine hands its call to
// the active host; an index the host does not provide stops the call.
#include "panel_host.h"

#include <float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime_shared.h"

namespace host {

namespace {

// ---------------------------------------------------------------------------
// The service table's routines: each hands its call to the active host.
// ---------------------------------------------------------------------------
void PANEL_CALL service_query(ElementHeader* root) { PanelHost::active()->query_elements(root); }
// The table itself holds no host: each routine looks up PanelHost::active() at the moment the
// module calls, so the call goes to whichever host is active then.
void PANEL_CALL service_install(ElementHeader* root, std::uint32_t value) {
    PanelHost::active()->install_elements(root, value);
}
void PANEL_CALL service_initialize(ElementHeader* root) { PanelHost::active()->initialize_elements(root); }
void PANEL_CALL service_update(ElementHeader* root) { PanelHost::active()->update_elements(root); }
void PANEL_CALL service_generate(ElementHeader* root, std::uint32_t value) {
    PanelHost::active()->generate_elements(root, value);
}
void PANEL_CALL service_plot(ElementHeader* root) { PanelHost::active()->plot_elements(root); }
void PANEL_CALL service_kill(ElementHeader* root) { PanelHost::active()->kill_elements(root); }
// The mouse routines pass the module's rectangle list and gauge header through unchanged, leaving
// every check of them to the host.
void PANEL_CALL service_install_mouse(MouseRect* list, GaugeHeader* header, std::uint32_t image) {
    PanelHost::active()->install_mouse_rects(list, header, image);
}
void PANEL_CALL service_register_mouse(MouseRect* list, GaugeHeader* header) {
    PanelHost::active()->register_mouse_rects(list, header);
}
void PANEL_CALL service_unregister_mouse(MouseRect* list, GaugeHeader* header) {
    PanelHost::active()->unregister_mouse_rects(list, header);
}
// Key events go through the host rather than straight to the simulation, so the host can trace the
// event and any variable it changes.
void PANEL_CALL service_key_event(std::uint32_t event_id, std::uint32_t value) {
    PanelHost::active()->send_key_event(event_id, value);
}
void PANEL_CALL service_init_var(ModuleVar* var) { PanelHost::active()->init_module_var(var); }
void PANEL_CALL service_read_var(ModuleVar* var) { PanelHost::active()->read_module_var(var); }

// An index the host does not provide. Its caller's arguments are unknown, so
// the call cannot return normally: the host stops the module's call.
template <std::uint32_t index>
void PANEL_CALL service_missing() {
    // The index is a template argument, so each slot gets its own stub. Although the stub takes no
    // arguments, the host still learns which index the module called.
    PanelHost::active()->missing_service(index);
}

// The fold expression stores &service_missing<i> in entries[i] for every i of the sequence. With a
// count of N it makes N distinct stubs at compile time.
template <std::uint32_t... index>
void fill_missing(PanelServices& table, std::integer_sequence<std::uint32_t, index...>) {
    ((table.entries[index] = reinterpret_cast<void*>(&service_missing<index>)), ...);
}

}  // namespace

void fill_services(PanelServices& table) {
    // Every slot first gets its missing-service stub, so no entry is left empty. The provided
    // routines then overwrite their own indices. The order matters: reversed, the stubs would
    // replace the real routines.
    fill_missing(table, std::make_integer_sequence<std::uint32_t, panel_services_count>{});
    table.entries[service_query_elements] = reinterpret_cast<void*>(&service_query);
    table.entries[service_install_elements] = reinterpret_cast<void*>(&service_install);
    table.entries[service_initialize_elements] = reinterpret_cast<void*>(&service_initialize);
    table.entries[service_update_elements] = reinterpret_cast<void*>(&service_update);
    table.entries[service_generate_elements] = reinterpret_cast<void*>(&service_generate);
    table.entries[service_plot_elements] = reinterpret_cast<void*>(&service_plot);
    table.entries[service_kill_elements] = reinterpret_cast<void*>(&service_kill);
    table.entries[service_install_mouse_rects] = reinterpret_cast<void*>(&service_install_mouse);
    table.entries[service_register_mouse_rects] = reinterpret_cast<void*>(&service_register_mouse);
    table.entries[service_unregister_mouse_rects] = reinterpret_cast<void*>(&service_unregister_mouse);
    table.entries[service_send_key_event] = reinterpret_cast<void*>(&service_key_event);
    table.entries[service_init_module_var] = reinterpret_cast<void*>(&service_init_var);
    table.entries[service_read_module_var] = reinterpret_cast<void*>(&service_read_var);
}

}  // namespace host
