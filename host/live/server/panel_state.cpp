// The live panel's events and its state, as the page and the API read them.
#include "live_panel.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <utility>
#include <boost/beast/core/detail/base64.hpp>

#include "background.h"
#include "png_writer.h"
#include "simulation.h"

#include "live_panel_shared.h"

namespace host::live {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Events and state.
// ---------------------------------------------------------------------------
void LivePanel::emit(json event) {
    // Each event gets the current frame unless it carries one of its own. The replace handler
    // turns bytes that are not UTF-8 into replacement characters instead of throwing.
    if (!event.contains("frame")) event["frame"] = frame_;
    std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace);
    // Panel events go only to the listener. Other events are also kept in the log, which holds at
    // most log_limit lines and drops the oldest first.
    if (event.value("type", "") != "panel") {
        json logged = event;
        // The log keeps the sound's size, not its base64 text: 3 bytes for each 4 characters, so
        // 400 characters count as 300 bytes, padding included.
        if (logged.contains("wav")) logged["wav_bytes"] = logged["wav"].get<std::string>().size() * 3 / 4;
        logged.erase("wav");
        std::lock_guard lock(snapshot_mutex_);
        log_.push_back(logged.dump(-1, ' ', false, json::error_handler_t::replace));
        while (log_.size() > log_limit) log_.pop_front();
    }
    if (listener_) listener_(std::make_shared<const std::string>(std::move(line)), false);
}

json LivePanel::slot_json(const Slot& slot) const {
    // The array is indexed by the SlotState's value, so its order must match the enum's: starting,
    // running, rejected, crashed.
    static const char* const states[] = {"starting", "running", "rejected", "crashed"};
    json areas = json::array();
    for (const auto& area : slot.areas) {
        // There are four cases: a handler with a key event, a handler only, a key event only, or
        // nothing. An event_id of 0 counts as none and shows as null.
        std::string does = area.handler ? (area.event_id ? "handler + key event " + hex_text(area.event_id) : "handler")
                                        : (area.event_id ? "key event " + hex_text(area.event_id) : "nothing");
        areas.push_back({{"index", area.index}, {"x", area.x}, {"y", area.y}, {"w", area.w}, {"h", area.h},
                         {"cursor", area.cursor}, {"help_id", hex_text(area.help_id)}, {"flags", hex_text(area.flags)},
                         {"event_id", area.event_id ? json(hex_text(area.event_id)) : json()},
                         {"handler", area.handler}, {"does", does}});
    }
    json out = {{"id", slot.id},
                {"key", slot.key},
                {"window", slot.window},
                {"module", slot.module_name},
                {"gauge", slot.gauge_name},
                {"x", slot.x},
                {"y", slot.y},
                {"width", slot.drawn_width},
                {"asked_width", slot.width ? json(*slot.width) : json()},
                {"height", slot.drawn_height},
                {"own_width", slot.picture.width},
                {"own_height", slot.picture.height},
                {"state", states[static_cast<int>(slot.state)]},
                {"areas", areas}};
    if (!slot.defects.empty()) out["defects"] = slot.defects;
    if (!slot.fault.empty()) out["fault"] = slot.fault;
    // A gauge that runs on after the guard stopped a call of it does not
    // pass for a sound one.
    if (slot.state == SlotState::running && slot.stopped_count > 0) {
        out["state"] = "faulted";
        out["faults"] = json(slot.stopped_faults);
        out["fault_count"] = slot.stopped_count;
    }
    return out;
}

json LivePanel::variables_json() const {
    json list = json::array();
    for (const auto& [token, variable] : variables_) {
        bool word = VariableStore::form_of(token) == VariableForm::word;
        json readers = json::array();
        json range;
        for (const auto& slot : slots_) {
            for (const auto& read : slot->reads) {
                // A read counts only when its token matches, and a read with no token counts as
                // token 0.
                if (read.value("token", 0u) != token) continue;
                readers.push_back({{"gauge", slot->key}, {"window", slot->window}, {"module", slot->module_name},
                                   {"by", read.value("by", json::array())}});
                if (read.contains("range")) {
                    // The range shown is the union of every reader's: [0,100] and [-10,50] give
                    // [-10,100].
                    double low = read["range"][0], high = read["range"][1];
                    if (range.is_null()) range = json::array({low, high});
                    else range = json::array({std::min(range[0].get<double>(), low), std::max(range[1].get<double>(), high)});
                }
            }
        }
        // Variables that the simulation's key events set also list the simulation as a reader.
        for (const auto& sets : Simulation::event_variables())
            if (sets.token == token)
                readers.push_back({{"gauge", "simulation"}, {"by", json::array({"key event " + hex_text(sets.event_id)})}});
        json entry = {{"token", hex_text(token)},
                      {"value", word ? json(variable.word) : json(variable.number)},
                      {"kind", word ? "word" : "number"},
                      {"readers", readers},
                      {"changed", variable.changed}};
        if (!range.is_null()) entry["range"] = range;
        if (const TokenName* name = token_name(token)) entry["name"] = name->name;
        if (auto shown = shown_text(token, word ? variable.word : variable.number)) entry["shown"] = *shown;
        entry["sweeping"] = sweeps_.count(token) > 0;
        // A word variable also shows as hex and as digits. Its value comes from variable.word; a
        // number variable's comes from variable.number.
        if (word) {
            entry["hex"] = hex_text(variable.word);
            entry["digits"] = word_digits(variable.word);
        }
        list.push_back(entry);
    }
    return list;
}

// Builds the whole state afresh from the live members. state() below returns the stored state_
// instead of calling this.
json LivePanel::build_state() const {
    json windows = json::array();
    for (const auto& window : windows_) {
        char colour[16];
        // Only the low 24 bits are shown, as #RRGGBB: 0x12FF8000 becomes #FF8000.
        std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(window.file.background_colour & 0xFFFFFF));
        json entry = {{"number", window.file.number}, {"name", window.file.name}, {"ident", window.file.ident},
                      {"width", window.width},        {"height", window.height},  {"visible", window.file.visible},
                      {"background", colour}};
        entry["position"] = window.file.position ? json(*window.file.position) : json();
        if (window.file.bitmap) entry["bitmap"] = window.file.bitmap->filename().string();
        entry["bitmap_name"] = window.file.bitmap_name;
        windows.push_back(entry);
    }
    json gauges = json::array();
    for (const auto& slot : slots_) gauges.push_back(slot_json(*slot));
    // ms is rounded to two decimals, so 16.6667 becomes 16.67.
    return {{"frame", frame_},
            {"rate", options_.rate},
            {"ms", std::round(frame_ms_ * 100) / 100},
            {"windows", windows},
            {"gauges", gauges},
            {"variables", variables_json()},
            {"key_events", json(key_events_)},
            {"catalogue", catalogue_json()},
            {"notes", notes_json()},
            {"panel_file", file_ ? json(file_->path.generic_string()) : json()},
            {"record", options_.record.has_value()},
            {"builds", builds_json()}};
}

json LivePanel::state() const {
    // The copy is made under the lock, so a reader never sees state_ half replaced.
    std::lock_guard lock(snapshot_mutex_);
    return state_;
}

bool LivePanel::has_window(int window) const {
    for (const auto& each : windows_)
        if (each.file.number == window) return true;
    return false;
}

std::optional<std::pair<int, int>> LivePanel::window_size(int window) const {
    for (const auto& each : windows_)
        if (each.file.number == window) return std::make_pair(each.width, each.height);
    return std::nullopt;
}

std::optional<std::string> LivePanel::window_png(int window) const {
    std::shared_ptr<const Picture> picture = window_picture(window);
    if (!picture) return std::nullopt;
    return png_of(window, picture);
}

std::string LivePanel::png_of(int window, const std::shared_ptr<const Picture>& picture) const {
    // One PNG is kept per window, together with the picture it was made from. A picture pointer
    // equal to the stored one reuses that PNG; any other is encoded, and png_mutex_ is held
    // throughout.
    std::lock_guard lock(png_mutex_);
    auto& [made_from, png] = pngs_[window];
    if (made_from != picture) {
        png = encode_png(*picture, 0, 0, picture->width, picture->height);
        made_from = picture;
    }
    return png;
}

std::shared_ptr<const Picture> LivePanel::window_picture(int window, std::uint64_t* frame) const {
    std::lock_guard lock(snapshot_mutex_);
    // The frame comes from the same locked snapshot as pictures_, not from frame_.
    if (frame) *frame = state_.value("frame", std::uint64_t{0});
    for (std::size_t i = 0; i < windows_.size(); ++i)
        if (windows_[i].file.number == window) return pictures_[i];
    return nullptr;
}

int LivePanel::first_window() const { return windows_.empty() ? 0 : windows_.front().file.number; }

std::string LivePanel::keyframe() const {
    std::vector<std::pair<int, std::shared_ptr<const Picture>>> pictures;
    std::uint64_t frame = 0;
    {
        std::lock_guard lock(snapshot_mutex_);
        // Pictures and frame are copied under snapshot_mutex_, and that lock is released before
        // any PNG is made.
        for (std::size_t i = 0; i < windows_.size(); ++i) pictures.emplace_back(windows_[i].file.number, pictures_[i]);
        frame = state_.value("frame", std::uint64_t{0});
    }
    // Made once for each set of pictures, however many listeners come: a
    // panel at rest makes one for them all, numbered with the frame its
    // pictures are of.
    std::lock_guard lock(keyframe_mutex_);
    // The lists are equal only when the same windows hold the same picture pointers, so an
    // unchanged panel gets the same text back.
    if (pictures == keyframe_pictures_) return keyframe_;
    json patches = json::array();
    // Each patch covers its whole window from 0,0, with the PNG in base64.
    for (const auto& [window, picture] : pictures)
        patches.push_back({{"window", window}, {"x", 0}, {"y", 0}, {"w", picture->width}, {"h", picture->height},
                           {"png", base64(png_of(window, picture))}});
    keyframe_ = json({{"type", "frame"}, {"frame", frame}, {"keyframe", true}, {"patches", patches}}).dump();
    keyframe_pictures_ = std::move(pictures);
    return keyframe_;
}

std::string LivePanel::log_lines() const {
    std::lock_guard lock(snapshot_mutex_);
    std::string text;
    // Each logged event becomes one JSON line ending in a newline, as a .jsonl file expects.
    for (const auto& line : log_) text += line + "\n";
    return text;
}

}  // namespace host::live
