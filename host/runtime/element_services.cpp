// The element services: install, update, generate, plot and kill a
// gauge's element tree.
#include "panel_host.h"

#include <float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime_shared.h"

namespace host {

HANDLE lent_heap() {
    // One growable private heap is created on the first call, and every later call returns that
    // same handle.
    static const HANDLE heap = HeapCreate(0, 0, 0);
    return heap;
}

// ---------------------------------------------------------------------------
// Element services.
// ---------------------------------------------------------------------------
Gauge* PanelHost::gauge_of_root(ElementHeader* root, const char* service) {
    // Only gauges of the module whose call is running are searched; with no module call under way
    // there is no module, and the root is refused.
    Module* module = calling_module();
    if (module) {
        for (auto& gauge : module->gauges())
            if (gauge->root() == root) return gauge.get();
    }
    fail((module ? module->file_name() : std::string("?")) + ": " + service + " was given " + hex(address_of(root)) +
         ", which is not the root element of a checked gauge of the module; the call was ignored");
    return nullptr;
}

Gauge* PanelHost::gauge_of_header(GaugeHeader* header, const char* service) {
    Module* module = calling_module();
    if (module) {
        for (auto& gauge : module->gauges())
            if (gauge->header() == header) return gauge.get();
    }
    fail((module ? module->file_name() : std::string("?")) + ": " + service + " was given " +
         hex(address_of(header)) + ", which is not a GaugeHeader of the module; the call was ignored");
    return nullptr;
}

void PanelHost::query_elements(ElementHeader* root) {
    record(TraceKind::service, "query_elements", {word_of(root)});
    // Nothing is queried: the root is only checked and the call traced.
    gauge_of_root(root, "query_elements");
}

void PanelHost::install_elements(ElementHeader* root, std::uint32_t host_value) {
    record(TraceKind::service, "install_elements", {word_of(root), host_value});
    Gauge* gauge = gauge_of_root(root, "install_elements");
    if (!gauge) return;
    for (auto& state : gauge->elements_) {
        ElementHeader& element = *state.record;
        state.pictures.clear();
        std::uint32_t count = 0;
        // Static images and needles take one picture, icons picture_count, and other kinds none.
        if (state.kind == element_static_image || state.kind == element_needle) count = 1;
        if (state.kind == element_icon) count = reinterpret_cast<IconElement&>(element).picture_count;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string error;
            // Icon pictures come from resource ids spaced icon_picture_step apart: id 100 with 3
            // pictures loads 100, 100 + step and 100 + 2 * step.
            auto image = load_bitmap(gauge->module().handle(), element.resource_id + icon_picture_step * i, error);
            if (!image) {
                fail(gauge->module().file_name() + ": " + element_kind_name(state.kind) + " " + error);
                // An empty picture stands in for one that failed to load, so picture indices still
                // match resource positions and pictures[0] exists.
                state.pictures.push_back(std::make_unique<ImageRecord>());
            } else {
                state.pictures.push_back(std::make_unique<ImageRecord>(std::move(*image)));
            }
        }
        if (state.kind == element_static_image)
            reinterpret_cast<StaticImageElement&>(element).image_slots[0] = word_of(state.pictures[0].get());
        if (state.kind == element_string) {
            auto& text = reinterpret_cast<StringElement&>(element);
            // Room for max_chars and the zero, then a guard that shows an
            // overrun.
            state.text_buffer.assign(text.max_chars + 1 + 16, '\xCD');
            std::fill_n(state.text_buffer.begin(), text.max_chars + 1, '\0');
            // The module's text pointer aims into this buffer; it holds until kill_elements or the
            // next install_elements reassigns the buffer.
            text.text = state.text_buffer.data();
        }
        // Each element starts shown; plot_elements recomputes this from the hidden flags.
        state.shown = true;
    }
    gauge->installed_ = true;
}

void PanelHost::refresh_element(Gauge& gauge, ElementState& state) {
    Module& module = gauge.module();
    // The index comes from the element's position, so state must be an entry of gauge.elements_.
    int index = static_cast<int>(&state - gauge.elements_.data());
    // Without a callback the element shows `fallback()`. It is read only
    // then: a word variable's value read as a double is a denormal, which
    // costs the x87 unit a slow assist.
    auto call_value = [&](ValueCallback callback, ModuleVar& var, auto fallback) -> double {
        // A call that was stopped also yields fallback().
        if (!callback) return fallback();
        double result = 0.0;
        if (call_module(module, {CallKind::value_callback, &gauge, index}, [&] { result = callback(&var); }))
            record_lazily(TraceKind::callback, "value_callback", {word_of(state.record), word_of(&var)},
                          [&] { return number_text(result); });
        else
            result = fallback();
        return result;
    };
    auto refresh = [&](ModuleVar& var) {
        // Variables with token_none are never refreshed and keep whatever value they hold.
        if (var.token != token_none) variables_.refresh(var);
    };
    switch (state.kind) {
        case element_needle: {
            auto& needle = reinterpret_cast<NeedleElement&>(*state.record);
            refresh(needle.source);
            state.value = call_value(needle.value_callback, needle.source, [&] { return needle.source.value.number; });
            state.needle_angle = needle_direction(needle, state.value);
            break;
        }
        case element_icon: {
            auto& icon = reinterpret_cast<IconElement&>(*state.record);
            refresh(icon.source);
            state.value = call_value(icon.value_callback, icon.source, [&] { return icon.source.value.number; });
            // Values outside the pictures there are show the nearest one.
            double last = icon.picture_count ? icon.picture_count - 1.0 : 0.0;
            double index = std::isnan(state.value) ? 0.0 : std::fmin(std::fmax(state.value, 0.0), last);
            state.picture = static_cast<int>(index);
            break;
        }
        case element_string: {
            auto& text = reinterpret_cast<StringElement&>(*state.record);
            // A source without a callback leaves its saved value as it was.
            for (int i = 0; i < 3; ++i) {
                refresh(text.sources[i]);
                if (text.source_callbacks[i])
                    text.saved_values[i] = call_value(text.source_callbacks[i], text.sources[i], [] { return 0.0; });
            }
            state.value = text.saved_values[0];
            // Without a string callback, or before install_elements, state.text keeps its last
            // value.
            if (!text.string_callback || !text.text) break;
            StringCallback callback = text.string_callback;
            double argument = text.saved_values[0];
            double result = 0.0;
            std::size_t room = text.max_chars + 1;
            const char* buffer = state.text_buffer.data();
            auto overran = [&] {
                for (std::size_t i = room; i < state.text_buffer.size(); ++i)
                    if (buffer[i] != '\xCD') return true;
                return false;
            };
            // When the callback is stopped, state.text keeps its previous value.
            if (!call_module(module, {CallKind::string_callback, &gauge, index}, [&] {
                    result = callback(argument);
                    // Past its buffer the callback may have written over the
                    // heap. In a gauge process that ends the process here,
                    // inside the call, so that the report names this callback.
                    if (flight_ && overran() && !heaps_intact()) {
                        EXCEPTION_RECORD corrupt{};
                        corrupt.ExceptionCode = status_heap_corruption;
                        corrupt.ExceptionAddress = reinterpret_cast<void*>(callback);
                        note_exception(corrupt);
                        TerminateProcess(GetCurrentProcess(), status_heap_corruption);
                    }
                }))
                break;
            // The text runs to the first zero within max_chars + 1 bytes; a full buffer with no
            // zero is cut to max_chars, so 11 bytes with no zero keep 10.
            state.text.assign(buffer, strnlen(buffer, room));
            if (state.text.size() == room) state.text.resize(text.max_chars);
            bool overrun = overran();
            record_lazily(TraceKind::callback, "string_callback", {word_of(state.record)},
                          [&] { return number_text(argument) + " -> \"" + state.text + "\""; });
            if (overrun)
                fail(module.file_name() + ": the string callback of " + element_kind_name(state.kind) +
                     " at " + hex(address_of(state.record)) + " wrote past its max_chars + 1 bytes");
            // The result is traced only when it differs from the argument, with NaN counting as
            // equal to NaN.
            if (!(result == argument) && !(std::isnan(result) && std::isnan(argument)))
                record_lazily(TraceKind::callback, "string_callback_result", {word_of(state.record)},
                              [&] { return number_text(result); });
            break;
        }
        default: break;
    }
}

void PanelHost::refresh_elements(Gauge& gauge) {
    if (!gauge.installed_) {
        fail(gauge.module().file_name() + ": the elements of " + gauge.name() + " were used before install_elements");
        return;
    }
    // Elements are refreshed in order, each with its own guarded calls.
    for (auto& state : gauge.elements_) refresh_element(gauge, state);
}

void PanelHost::initialize_elements(ElementHeader* root) {
    record(TraceKind::service, "initialize_elements", {word_of(root)});
    if (Gauge* gauge = gauge_of_root(root, "initialize_elements")) refresh_elements(*gauge);
}

void PanelHost::update_elements(ElementHeader* root) {
    record(TraceKind::service, "update_elements", {word_of(root)});
    if (Gauge* gauge = gauge_of_root(root, "update_elements")) refresh_elements(*gauge);
}

void PanelHost::generate_elements(ElementHeader* root, std::uint32_t host_value) {
    record(TraceKind::service, "generate_elements", {word_of(root), host_value});
    // Only the root is checked; nothing is generated.
    gauge_of_root(root, "generate_elements");
}

void PanelHost::plot_elements(ElementHeader* root) {
    record(TraceKind::service, "plot_elements", {word_of(root)});
    Gauge* gauge = gauge_of_root(root, "plot_elements");
    if (!gauge) return;
    // An element is drawn when neither it nor an element above it is hidden.
    for (auto& state : gauge->elements_) {
        // A parent's shown value is from this pass only when the parent comes earlier in elements_
        // than its children.
        bool parent_shown = state.parent < 0 || gauge->elements_[state.parent].shown;
        state.shown = parent_shown && !(state.record->image_flags & image_flag_hidden);
    }
}

void PanelHost::kill_elements(ElementHeader* root) {
    record(TraceKind::service, "kill_elements", {word_of(root)});
    Gauge* gauge = gauge_of_root(root, "kill_elements");
    if (!gauge) return;
    for (auto& state : gauge->elements_) {
        if (state.kind == element_static_image)
            reinterpret_cast<StaticImageElement*>(state.record)->image_slots[0] = 0;
        if (state.kind == element_string) reinterpret_cast<StringElement*>(state.record)->text = nullptr;
        state.pictures.clear();
        state.text_buffer.clear();
    }
    // Once uninstalled, refreshes are refused and render_gauge draws nothing until
    // install_elements runs again.
    gauge->installed_ = false;
}

}  // namespace host
