// The live panel's thread: requests carried out between frames, the
// frames, sweeps and the watch on the module files.
#include "live_panel.h"
#include "live_limits.h"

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
// The cycles.
// ---------------------------------------------------------------------------
void LivePanel::submit(std::string kind, json arguments, Reply reply) {
    std::lock_guard lock(requests_mutex_);
    if (stopped_) {
        reply({503, {{"error", "the live panel is stopping"}}});
        return;
    }
    requests_.push_back({std::move(kind), std::move(arguments), std::move(reply)});
}

void LivePanel::run() {
    auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options_.rate));
    auto next = Clock::now();
    auto last_watch = Clock::now();
    while (!stopped_) {
        auto started = Clock::now();
        carry_out_requests();
        if (started - last_watch > std::chrono::milliseconds(250)) {
            watch_files();
            last_watch = started;
        }
        cycle();
        answer_requests(started);
        next += period;
        auto now = Clock::now();
        if (next < now - period) next = now;  // fell behind: no catching up in a burst
        std::this_thread::sleep_until(next);
    }
    // Answers still to come, and requests that came too late.
    for (auto& slot : slots_) close(*slot);
    for (auto& [reply, answer] : after_frame_) reply(std::move(answer));
    after_frame_.clear();
    std::lock_guard lock(requests_mutex_);
    for (auto& request : requests_) request.reply({503, {{"error", "the live panel stopped"}}});
    requests_.clear();
}

void LivePanel::step() {
    auto started = Clock::now();
    carry_out_requests();
    cycle();
    answer_requests(started);
}

void LivePanel::carry_out_requests() {
    std::deque<Request> requests;
    {
        std::lock_guard lock(requests_mutex_);
        requests.swap(requests_);
    }
    for (auto& request : requests) {
        Answer answer = carry_out(request);
        if (answer.status != 0) after_frame_.emplace_back(request.reply, std::move(answer));
    }
}

void LivePanel::answer_requests(Clock::time_point started) {
    frame_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    auto done = std::move(after_frame_);
    after_frame_.clear();
    for (auto& [reply, answer] : done) {
        if (answer.body.is_object()) answer.body["frame"] = frame_;
        reply(std::move(answer));
    }
}

Answer LivePanel::carry_out(Request& request) {
    const json& a = request.arguments;
    // Every variable is in the state, in each frame and sent to every gauge
    // process: tokens that no gauge reads are kept up to a bound.
    auto too_many = [this](std::uint32_t token) -> std::optional<Answer> {
        if (variables_.count(token) || variables_.size() < live_limits::most_variables) return std::nullopt;
        return Answer{400, {{"error", "the panel holds " + std::to_string(variables_.size()) +
                                          " variables already; no more tokens that no gauge reads are kept"}}};
    };
    if (request.kind == "set") {
        std::uint32_t token = a.at("token").get<std::uint32_t>();
        if (auto refused = too_many(token)) return *refused;
        stop_sweep(token, "a value was set");
        bool word = VariableStore::form_of(token) == VariableForm::word;
        set_variable(token, a.at("value").get<double>(), word, -1);
        return {200, {{"token", hex_text(token)}, {"value", a.at("value")}}};
    }
    if (request.kind == "sweep") {
        std::uint32_t token = a.at("token").get<std::uint32_t>();
        if (a.value("stop", false)) {
            stop_sweep(token, "asked");
            return {200, {{"token", hex_text(token)}, {"sweeping", false}}};
        }
        if (auto refused = too_many(token)) return *refused;
        if (!sweeps_.count(token) && sweeps_.size() >= live_limits::most_sweeps)
            return {400, {{"error", "at most " + std::to_string(live_limits::most_sweeps) + " sweeps at once"}}};
        bool word = VariableStore::form_of(token) == VariableForm::word;
        bool started = !sweeps_.count(token);
        sweeps_[token] = {a.at("from").get<double>(), a.at("to").get<double>(), a.value("seconds", 4.0), word, Clock::now()};
        if (started) emit({{"type", "sweep"}, {"token", hex_text(token)}, {"sweeping", true}});
        return {200, {{"token", hex_text(token)}, {"sweeping", true}}};
    }
    if (request.kind == "click") {
        int window = a.at("window"), x = a.at("x"), y = a.at("y");
        for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
            Slot& slot = **it;
            if (slot.window != window || slot.state != SlotState::running || slot.drawn_width <= 0) continue;
            Placement placement = slot.placement();
            if (!placement.holds(x, y)) continue;
            int gx = placement.source_x(x), gy = placement.source_y(y);
            const Area* hit = nullptr;
            for (const auto& area : slot.areas)
                if (gx >= area.x && gy >= area.y && gx < area.x + area.w && gy < area.y + area.h) {
                    hit = &area;
                    break;
                }
            if (!hit) continue;
            json answer = {{"gauge", slot.key}, {"module", slot.module_name}, {"area", hit->index},
                           {"gauge_x", gx},  {"gauge_y", gy}};
            // Answered after the frame that follows the gauge's answer; a
            // gauge that hangs in its handler holds up nothing else.
            this->request(slot, {{"op", "live.click"}, {"x", gx}, {"y", gy}},
                          [this, reply = request.reply, answer](const LinkMessage* message) mutable {
                              answer["hit"] = message && message->body.value("hit", false);
                              if (!message) answer["error"] = "the gauge's process ended before it answered";
                              after_frame_.emplace_back(reply, Answer{200, answer});
                          });
            return {0, {}};
        }
        return {200, {{"hit", false}}};
    }
    if (request.kind == "key_event") {
        key_event(a.at("id").get<std::uint32_t>(), a.at("value").get<std::uint32_t>(), nullptr);
        return {200, {{"id", hex_text(a.at("id").get<std::uint32_t>())}, {"value", a.at("value")},
                      {"effect", key_event_effect_text(a.at("id").get<std::uint32_t>(), rules_)}}};
    }
    if (request.kind == "reload") {
        json reloaded = json::array();
        std::string only = a.value("gauge", "");
        int window = a.value("window", -1);
        for (auto& slot : slots_) {
            if (!only.empty() && (slot->key != only || (window >= 0 && slot->window != window))) continue;
            // One start at a time per gauge: a reload asked for while one
            // starts is that one, so reloads never pile up processes.
            if (slot->state != SlotState::starting) {
                close(*slot);
                open(*slot, "asked");
            }
            reloaded.push_back({{"gauge", slot->key}, {"window", slot->window}});
        }
        if (reloaded.empty()) return {400, {{"error", "no gauge " + only + " on the panel"}}};
        return {200, {{"reloading", reloaded}}};
    }
    if (request.kind == "edit") return edit(a);
    if (request.kind == "build") return take_build_report(a);
    if (request.kind == "quit") {
        stopped_ = true;
        if (quit_) quit_();
        return {200, {{"quitting", true}}};
    }
    return {400, {{"error", "unknown request " + request.kind}}};
}

void LivePanel::cycle() {
    auto cycle_started = Clock::now();
    // Sweeps: a triangle between the two ends, one pass each way per period;
    // a word steps through whole numbers. Set before the frame's number
    // moves on, as a request is, so that the frame carries them.
    for (const auto& [token, sweep] : sweeps_) {
        double t = std::chrono::duration<double>(Clock::now() - sweep.start).count() / std::max(sweep.seconds, 0.1);
        double phase = std::fmod(t, 2.0);
        double share = phase < 1 ? phase : 2 - phase;
        double value = sweep.from + (sweep.to - sweep.from) * share;
        set_variable(token, sweep.word ? std::round(value) : value, sweep.word, -1);
    }
    ++frame_;
    // Gauges starting or reloading: a start that takes too long is a death.
    for (auto& slot : slots_)
        if (slot->state == SlotState::starting && (!slot->link || Clock::now() - slot->changed_at > open_wait))
            died(*slot, "live.open");
    // One cycle of every running gauge that has answered its last, all at
    // once; then their answers, within most of a period. A gauge that takes
    // longer keeps its last picture and holds up no other.
    for (auto& slot : slots_) {
        if (slot->state != SlotState::running || !slot->link || slot->cycling) continue;
        slot->cycling = true;
        Slot* cycled = slot.get();
        request(*slot, {{"op", "live.cycle"}}, [cycled](const LinkMessage*) { cycled->cycling = false; });
    }
    // A stepped panel waits for every answer, a start's included (a call
    // that overruns is stopped by the gauge process's own limit).
    auto until = options_.stepped ? cycle_started + open_wait
                                  : cycle_started + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(0.8 / options_.rate));
    for (auto& slot : slots_) collect(*slot, until);
    // The regions of each window that changed, recomposed and sent.
    json patches = json::array();
    for (auto& window : windows_) {
        if (window.dirty_right < 0) continue;
        int left = window.dirty_left, top = window.dirty_top, right = window.dirty_right, bottom = window.dirty_bottom;
        window.dirty_right = -1;
        compose(window, left, top, right, bottom);
        int w = right - left + 1, h = bottom - top + 1;
        patches.push_back({{"window", window.file.number}, {"x", left}, {"y", top}, {"w", w}, {"h", h},
                           {"png", base64(encode_png(window.picture, left, top, w, h))}});
    }
    json variables = json::object();
    for (const auto& [token, variable] : variables_)
        if (variable.changed == frame_)
            variables[hex_text(token)] =
                VariableStore::form_of(token) == VariableForm::word ? json(variable.word) : json(variable.number);
    json frame = {{"type", "frame"}, {"frame", frame_}, {"ms", std::round(frame_ms_ * 100) / 100}, {"patches", patches}};
    if (!variables.empty()) frame["variables"] = variables;
    {
        std::lock_guard lock(snapshot_mutex_);
        for (std::size_t i = 0; i < windows_.size(); ++i)
            if (!patches.empty()) pictures_[i] = std::make_shared<Picture>(windows_[i].picture);
        state_ = build_state();
    }
    if (listener_) listener_(std::make_shared<const std::string>(frame.dump()), true);
}

void LivePanel::watch_files() {
    auto now = Clock::now();
    for (auto& slot : slots_) {
        std::error_code error;
        auto stamp = std::filesystem::last_write_time(slot->module, error);
        if (error) continue;  // being replaced: seen on a later look
        auto size = std::filesystem::file_size(slot->module, error);
        if (error) continue;
        if (stamp != slot->stamp || size != slot->size) {
            slot->stamp = stamp;
            slot->size = size;
            slot->change_pending = true;
            slot->changed_at = now;
            continue;
        }
        // Reloaded once the file has stood still for a moment: a build
        // writing it is done by then.
        if (slot->change_pending && now - slot->changed_at > std::chrono::milliseconds(400)) {
            slot->change_pending = false;
            close(*slot);
            open(*slot, "file changed");
        }
    }
}

}  // namespace host::live
