// The live panel's gauges: each in a gauge process of its own, opened,
// asked, answered and closed; the panel's copy of the variables they share.
#include "live_panel.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <utility>
#include <boost/beast/core/detail/base64.hpp>

#include "background.h"
#include "json.h"
#include "png_writer.h"
#include "simulation.h"

#include "live_panel_shared.h"

namespace host::live {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Gauge processes.
// ---------------------------------------------------------------------------
void LivePanel::open(Slot& slot, const char* why) {
    // Resetting the link destroys any earlier GaugeLink, whose destructor kills its process. The
    // slot then stays starting until take_answer sees live.opened, live.rejected or live.error, or
    // until cycle gives up after open_wait.
    slot.link.reset();
    slot.state = SlotState::starting;
    slot.defects = json::array();
    slot.fault.clear();
    slot.stopped_faults.clear();
    slot.stopped_count = 0;
    json variables = json::array();
    for (const auto& [token, variable] : variables_)
        variables.push_back({{"token", token},
                             {"value", VariableStore::form_of(token) == VariableForm::word
                                           ? json(variable.word)
                                           : variable_number_json(variable.number)}});
    // One counter is shared by every open in the process, so each start gets its own copies
    // folder: the third open uses copies_/3.
    static int opened = 0;
    try {
        slot.link = std::make_unique<GaugeLink>();
        slot.waiting.clear();
        slot.cycling = false;
        // The new process is given every variable the panel holds, so it starts with the panel's
        // current values instead of defaults.
        request(slot, {{"op", "live.open"},
                         {"module", utf8(slot.module)},
                         {"copies", utf8(copies_ / std::to_string(++opened))},
                         {"sound", options_.sound_device ? "device" : "capture"},
                         {"variables", variables},
                         {"why", why}});
    } catch (const std::exception& error) {
        // A process that cannot be started leaves the slot crashed, with no link and with the
        // reason in fault.
        slot.link.reset();
        slot.state = SlotState::crashed;
        slot.fault = std::string("the gauge process could not be started: ") + error.what();
    }
    // Set after the request is queued, so the open_wait limit in cycle counts from here.
    slot.changed_at = Clock::now();
}

// Every waiting callback is called with nullptr, so a click's reply still gets its answer. The
// queue is moved out first, so a callback that calls request on this slot meets an empty link and
// is answered at once. The caller sets the state afterwards.
void LivePanel::close(Slot& slot) {
    slot.link.reset();
    auto waiting = std::move(slot.waiting);
    slot.waiting.clear();
    slot.cycling = false;
    for (auto& each : waiting)
        if (each.then) each.then(nullptr);
}

void LivePanel::died(Slot& slot, std::string during) {
    std::string text;
    // A process seen gone before its end was read: what is left in its pipe
    // is read first, so that its fault report is had.
    for (int left = 64; slot.link && !slot.link->running() && slot.link->fault_text().empty() && left > 0; --left)
        if (!slot.link->receive(std::chrono::milliseconds(20)) && !slot.link->fault_text().empty()) break;
    if (slot.link) {
        text = slot.link->fault_text();
        // A process that is still running simply missed its deadline; one that has stopped ended
        // during the call.
        if (text.empty())
            text = slot.link->running() ? std::string("the gauge process did not answer ") + during + " in time"
                                        : std::string("the gauge process ended during ") + during;
    } else if (!slot.fault.empty()) {
        text = slot.fault;
    } else {
        text = std::string("the gauge process ended during ") + during;
    }
    // Taken before close, because close destroys the link that holds the report.
    json report = slot.link ? slot.link->fault_json() : json();
    close(slot);
    slot.state = SlotState::crashed;
    slot.fault = text;
    draw_placeholder(slot);
    emit({{"type", "fault"}, {"gauge", slot.key}, {"window", slot.window}, {"module", slot.module_name},
          {"crashed", true}, {"during", during}, {"text", text}, {"report", report}});
    emit({{"type", "panel"}});
}

// Without a link the callback is answered with nullptr at once, so every caller hears back.
// Otherwise the op is queued, and collect matches answers to this queue oldest first.
void LivePanel::request(Slot& slot, const json& body, std::function<void(const LinkMessage*)> then) {
    if (!slot.link) {
        if (then) then(nullptr);
        return;
    }
    slot.link->send(body);
    slot.waiting.push_back({body.value("op", std::string()), std::move(then)});
}

// Reads answers until nothing is waiting or `until` passes. A deadline already gone is clamped to
// zero, so the read becomes a single look.
void LivePanel::collect(Slot& slot, Clock::time_point until) {
    while (slot.link && !slot.waiting.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        auto message = slot.link->receive(std::max(left, std::chrono::milliseconds(0)));
        if (!message) {
            // Still at work, or gone (a process that overran its call is
            // stopped by the look receive() takes).
            if (!slot.link->running()) died(slot, slot.waiting.front().op);
            return;
        }
        // The answer is taken before the callback runs, so the callback sees the slot's new
        // picture, areas and state.
        take_answer(slot, *message);
        // A message with nothing left waiting is still taken, but it matches no callback.
        if (!slot.waiting.empty()) {
            auto then = std::move(slot.waiting.front().then);
            slot.waiting.pop_front();
            if (then) then(&*message);
        }
        // A rejected module's process has nothing more to do.
        if (slot.state == SlotState::rejected) close(slot);
    }
}

void LivePanel::take_answer(Slot& slot, const LinkMessage& message) {
    const json& body = message.body;
    std::string type = body.value("type", "");
    bool changed_panel = false;
    // A module the gauge process would not run: its defects stand where the
    // gauge would.
    auto show_rejected = [&](json defects) {
        slot.state = SlotState::rejected;
        slot.defects = std::move(defects);
        // A module refused before it was ever drawn gets a placeholder of its set width, or 200,
        // by 100.
        if (slot.drawn_width == 0) {
            slot.drawn_width = slot.width.value_or(200);
            slot.drawn_height = 100;
        }
        draw_placeholder(slot);
        emit({{"type", "defects"}, {"gauge", slot.key}, {"window", slot.window}, {"module", slot.module_name},
              {"defects", slot.defects}});
        changed_panel = true;
    };
    if (type == "live.opened") {
        // Marks the area the gauge covered before its size changes, so that the old region is
        // redrawn.
        mark_slot(slot);  // where the gauge stood before, if it stood anywhere
        slot.state = SlotState::running;
        slot.gauge_name = body.value("gauge", "");
        int width = body.value("width", 1), height = body.value("height", 1);
        if (slot.picture.width != width || slot.picture.height != height) {
            slot.picture.width = width;
            slot.picture.height = height;
        }
        // The whole picture is cleared to zero at its new size on every open.
        slot.picture.pixels.assign(static_cast<std::size_t>(width) * height, 0);
        DrawnSize drawn = drawn_size(width, height, slot.width);
        slot.drawn_width = drawn.width;
        slot.drawn_height = drawn.height;
        changed_panel = true;
        // A gauge opened before the first frame has nothing to replace, so no reload event is sent
        // for it.
        if (frame_ > 0)
            emit({{"type", "reload"}, {"gauge", slot.key}, {"window", slot.window}, {"module", slot.module_name},
                  {"name", slot.gauge_name}});
    } else if (type == "live.rejected") {
        show_rejected(body.value("defects", json::array()));
        slot.areas.clear();
    } else if (type == "live.frame") {
        // Rects take their pixels from the bytes in order, 4 bytes a pixel, row by row. A 10 by 2
        // rect uses bytes 0 to 79, and the next rect starts at 80. The first bad rect stops the
        // loop, and earlier rects stay drawn.
        std::size_t offset = 0;
        for (const auto& rect : body.value("rects", json::array())) {
            int x = rect.value("x", 0), y = rect.value("y", 0), w = rect.value("w", 0), h = rect.value("h", 0);
            std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
            if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > slot.picture.width || y + h > slot.picture.height ||
                offset + bytes > message.bytes.size())
                break;
            for (int row = 0; row < h; ++row)
                std::memcpy(&slot.picture.pixels[static_cast<std::size_t>(y + row) * slot.picture.width + x],
                            message.bytes.data() + offset + static_cast<std::size_t>(row) * w * 4,
                            static_cast<std::size_t>(w) * 4);
            offset += bytes;
            mark_slot(slot, x, y, w, h);
        }
    } else if (type == "live.error" && slot.state == SlotState::starting) {
        show_rejected(json::array({"the gauge process could not open it: " + body.value("message", std::string())}));
    } else if (type == "live.error") {
        emit({{"type", "fault"}, {"gauge", slot.key}, {"module", slot.module_name}, {"stopped", false},
              {"text", "the gauge process refused a request: " + body.value("message", std::string())}});
    }
    // Any message that carries areas replaces the whole list, whatever its type.
    if (body.contains("areas")) {
        slot.areas.clear();
        for (const auto& area : body["areas"]) {
            Area a;
            a.index = area.value("index", 0);
            a.x = area.value("x", 0);
            a.y = area.value("y", 0);
            a.w = area.value("w", 0);
            a.h = area.value("h", 0);
            a.cursor = area.value("cursor", -1);
            a.help_id = area.value("help_id", 0u);
            a.flags = area.value("flags", 0u);
            a.event_id = area.value("event_id", 0u);
            a.handler = area.value("handler", false);
            slot.areas.push_back(a);
        }
        changed_panel = true;
    }
    if (body.contains("reads")) {
        slot.reads = body["reads"];
        // try_emplace adds each token a gauge reads without overwriting a value the panel already
        // holds.
        for (const auto& read : slot.reads) variables_.try_emplace(read.value("token", 0u));
        changed_panel = true;
    }
    for (const auto& event : body.value("events", json::array())) {
        std::string kind = event.value("type", "");
        if (kind == "key_event") {
            key_event(event.value("id", 0u), event.value("value", 0u), &slot);
        } else if (kind == "sound") {
            json out = event;
            out["gauge"] = slot.key;
            out["window"] = slot.window;
            out["module"] = slot.module_name;
            // The offset and length are removed. Audio is attached only when they lie inside the
            // message's bytes; otherwise the event goes out without it.
            if (event.contains("offset")) {
                std::size_t offset = event.value("offset", std::size_t{0}), length = event.value("length", std::size_t{0});
                out.erase("offset");
                out.erase("length");
                if (offset + length <= message.bytes.size()) {
                    std::string_view wav = std::string_view(message.bytes).substr(offset, length);
                    out["wav"] = base64(wav);
                    out["samples_hash"] = samples_hash(wav);
                }
            }
            emit(out);
        } else if (kind == "fault") {
            // Only the newest stopped_faults_kept texts are kept. The panel is marked changed only
            // for the slot's first stopped fault, when the count goes from 0 to 1.
            slot.stopped_faults.push_back(event.value("text", std::string()));
            while (slot.stopped_faults.size() > stopped_faults_kept) slot.stopped_faults.pop_front();
            if (slot.stopped_count++ == 0) changed_panel = true;
            json out = event;
            out["gauge"] = slot.key;
            out["window"] = slot.window;
            out["module"] = slot.module_name;
            emit(out);
        }
    }
    if (changed_panel) emit({{"type", "panel"}});
}

// ---------------------------------------------------------------------------
// Variables.
// ---------------------------------------------------------------------------
void LivePanel::set_variable(std::uint32_t token, double number, bool word, int except_slot) {
    // operator[] creates the variable when the token is new. For a word token given as a number,
    // values outside 0..4294967295 become 0: -3 gives 0. A number token keeps its double and a
    // word copy, so 3.7 gives the word 3.
    Variable& variable = variables_[token];
    if (VariableStore::form_of(token) == VariableForm::word) {
        variable.word = word ? static_cast<std::uint32_t>(number)
                             : (number >= 0 && number < 4294967296.0 ? static_cast<std::uint32_t>(number) : 0);
        variable.number = variable.word;
    } else {
        variable.number = number;
        variable.word = number >= 0 && number < 4294967296.0 ? static_cast<std::uint32_t>(number) : 0;
    }
    // cycle raises frame_ before it lists the variables changed in that frame, so a value set at
    // frame N is sent with frame N+1.
    variable.changed = frame_ + 1;
    json value = VariableStore::form_of(token) == VariableForm::word ? json(variable.word)
                                                                    : variable_number_json(variable.number);
    // Answered in order with the cycle that follows.
    for (auto& slot : slots_)
        if (slot->id != except_slot && slot->state == SlotState::running && slot->link)
            request(*slot, {{"op", "live.set"}, {"token", token}, {"value", value}});
}

}  // namespace host::live
