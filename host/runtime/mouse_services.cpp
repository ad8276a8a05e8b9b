// The mouse-area services, and clicks on a gauge.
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
// Mouse-area services.
// ---------------------------------------------------------------------------
void PanelHost::install_mouse_rects(MouseRect* list, GaugeHeader* header, std::uint32_t background_image) {
    // The gauge is found from the header the module passes; when no gauge owns it, nothing is
    // installed or checked.
    record(TraceKind::service, "install_mouse_rects", {word_of(list), word_of(header), background_image});
    Gauge* gauge = gauge_of_header(header, "install_mouse_rects");
    if (!gauge) return;
    // The root is read as a static image, and the background image must be its first slot's
    // address plus 4: a slot holding 0x1000 requires 0x1004.
    auto& root = reinterpret_cast<StaticImageElement&>(*gauge->root());
    if (background_image != root.image_slots[0] + 4)
        fail(gauge->module().file_name() + ": install_mouse_rects was given the background image " +
             hex(background_image) + ", not the address in its first image slot plus 4 (" +
             hex(root.image_slots[0] + 4) + ")");
    // The list is checked against the module's own image, and every defect found goes through fail
    // one by one.
    Defects defects;
    std::size_t count = check_mouse_list(gauge->module().image(), gauge->module().file_name(), address_of(list), defects);
    for (const auto& defect : defects) fail(defect.text());
    // A list of no records returns early, so any list and count installed before stay in place.
    if (!count) return;
    // Installing leaves mouse_registered_ as it was, so click ignores this list until
    // register_mouse_rects is called.
    gauge->mouse_list_ = list;
    gauge->mouse_records_ = count;
}

void PanelHost::register_mouse_rects(MouseRect* list, GaugeHeader* header) {
    record(TraceKind::service, "register_mouse_rects", {word_of(list), word_of(header)});
    Gauge* gauge = gauge_of_header(header, "register_mouse_rects");
    if (!gauge) return;
    // Only the exact pointer installed is accepted; a copy of the list at another address is
    // refused and the registration is left unchanged.
    if (gauge->mouse_list_ != list) {
        fail(gauge->module().file_name() + ": register_mouse_rects was given " + hex(address_of(list)) +
             ", not the installed mouse list");
        return;
    }
    gauge->mouse_registered_ = true;
}

void PanelHost::unregister_mouse_rects(MouseRect* list, GaugeHeader* header) {
    record(TraceKind::service, "unregister_mouse_rects", {word_of(list), word_of(header)});
    Gauge* gauge = gauge_of_header(header, "unregister_mouse_rects");
    if (!gauge) return;
    if (gauge->mouse_list_ != list) {
        fail(gauge->module().file_name() + ": unregister_mouse_rects was given " + hex(address_of(list)) +
             ", not the installed mouse list");
        return;
    }
    // The list and its count stay, so a later register_mouse_rects turns clicks back on without
    // installing again.
    gauge->mouse_registered_ = false;
}

bool PanelHost::click(Gauge& gauge, int x, int y) {
    // Areas are tried in list order and the first one holding the point takes the click, even when
    // a later area overlaps it.
    if (!gauge.mouse_registered_ || !gauge.mouse_list_) return false;
    for (std::size_t i = 0; i < gauge.mouse_records_; ++i) {
        const MouseRect& rect = gauge.mouse_list_[i];
        // Records of other kinds are skipped but still advance i, so the traced index is the
        // position in the whole list.
        if (rect.rect_kind != mouse_area) continue;
        // The bounds are half-open: an area at x 10 with width 20 takes x from 10 to 29, not 30.
        if (x < rect.area_x || y < rect.area_y || x >= rect.area_x + rect.area_width ||
            y >= rect.area_y + rect.area_height)
            continue;
        record(TraceKind::routine, "click", {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                             static_cast<std::uint32_t>(i)});
        if (rect.handler) {
            MouseHandler handler = rect.handler;
            // y goes in the high 16 bits and x in the low 16: x 5, y 3 gives 0x00030005.
            std::uint32_t point = static_cast<std::uint32_t>(y) << 16 | (static_cast<std::uint32_t>(x) & 0xFFFF);
            std::uint32_t flags = rect.mouse_flags;
            std::uint32_t result = 0;
            // The result is traced only when the guarded call finished; a stopped handler leaves
            // no callback line, and the key event and the true result still follow.
            if (call_module(gauge.module(), {CallKind::mouse_handler, &gauge, -1, static_cast<int>(i)}, [&] { result = handler(point, flags); }))
                record(TraceKind::callback, "mouse_handler", {word_of(reinterpret_cast<void*>(handler)), point, flags},
                       std::to_string(result));
        }
        // Both a handler and an event can fire for one area, the handler first; the event's value
        // is always 0.
        if (rect.event_id) {
            record(TraceKind::service, "area_key_event", {rect.event_id, 0});
            simulation_.key_event(rect.event_id, 0);
            record(TraceKind::key_event, "key_event", {rect.event_id, 0});
        }
        // An area with neither handler nor event still takes the click.
        return true;
    }
    return false;
}

}  // namespace host
