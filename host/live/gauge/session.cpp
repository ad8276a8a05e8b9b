/*
 * GaugeSession answers the live panel's JSON requests, dispatching on "op" to open, cycle, click
 * or set, each of which builds an Outgoing of a JSON body plus raw bytes. open has to come first:
 * it builds the PanelHost and the Panel, loads the module, hooks its sound, and probes each
 * element's value callback once for the variable range it shows, kept in ranges_. Every answer
 * then goes through add_events. It uses the seen counters and the last sent texts to add only what
 * is new: key events, faults, sounds, and mouse areas and read variables when they changed.
 */
#include "session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "json.h"
#include "module_check.h"
#include "renderer.h"
#include "sound_capture.h"

namespace host::live {

using nlohmann::json;

namespace {

// A request field of the expected type, or a clear complaint.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns a reference into the request itself. A missing name throws BadRequest, which handle
// turns into a "live.error" answer.
const json& field(const json& request, const char* name) {
    auto found = request.find(name);
    if (found == request.end()) throw BadRequest(std::string("the request has no \"") + name + "\"");
    return *found;
}

// Only JSON integers pass, so a value written as 3.0 is rejected as well as "3".
int integer_field(const json& request, const char* name) {
    const json& value = field(request, name);
    if (!value.is_number_integer()) throw BadRequest(std::string("\"") + name + "\" must be a whole number");
    return value.get<int>();
}

// Keeps six significant digits: the scale is 10^(5 - floor(log10|value|)). For 123.456789,
// floor(log10) is 2 and the scale is 1000, so round(123456.789) = 123457 and the result is
// 123.457. Zero and non-finite values come back unchanged, since log10 of 0 is minus infinity.
double round_shown(double value) {
    if (value == 0 || !std::isfinite(value)) return value;
    double scale = std::pow(10.0, 5 - static_cast<int>(std::floor(std::log10(std::fabs(value)))));
    return std::round(value * scale) / scale;
}

}  // namespace

// The grid is 0 and ±{1, 2, 5}×10^e for e from -3 to 7, which is 67 inputs sorted ascending. A
// call that is stopped or returns NaN on any of them ends the probe with nothing.
std::optional<Range> probe_range(const std::function<std::optional<double>(double)>& call, double low, double high) {
    if (!(high > low)) return std::nullopt;
    std::vector<double> inputs = {0.0};
    for (int exponent = -3; exponent <= 7; ++exponent)
        for (double mantissa : {1.0, 2.0, 5.0}) {
            double x = mantissa * std::pow(10.0, exponent);
            inputs.push_back(x);
            inputs.push_back(-x);
        }
    std::sort(inputs.begin(), inputs.end());
    std::vector<double> shown;
    for (double x : inputs) {
        auto y = call(x);
        if (!y || std::isnan(*y)) return std::nullopt;
        shown.push_back(*y);
    }
    // A falling callback is probed as the rising one it mirrors.
    bool rising = shown.front() <= low && shown.back() >= high;
    bool falling = shown.front() >= high && shown.back() <= low;
    if (!rising && !falling) return std::nullopt;
    // These flip the comparisons for a falling callback, so the same search below serves both
    // directions.
    auto at_bottom = [&](double y) { return rising ? y <= low : y >= high; };
    auto at_top = [&](double y) { return rising ? y >= high : y <= low; };
    // top is the first input whose shown value reaches the top, and bottom is the last input
    // before it still at the bottom. For y = x with low 0 and high 100, top is the input 100 and
    // bottom is the input 0.
    std::size_t top = 0;
    while (top < shown.size() && !at_top(shown[top])) ++top;
    std::size_t bottom = 0;
    for (std::size_t i = 0; i < top; ++i)
        if (at_bottom(shown[i])) bottom = i;
    // This needs an input at the bottom strictly before the first one at the top.
    if (top == 0 || top >= shown.size() || bottom + 1 > top) return std::nullopt;
    // The edges lie between neighbouring inputs; halving finds them.
    auto edge = [&](double inside, double outside, auto&& reached) -> std::optional<double> {
        for (int i = 0; i < 60; ++i) {
            double middle = (inside + outside) / 2;
            auto y = call(middle);
            if (!y) return std::nullopt;
            (reached(*y) ? outside : inside) = middle;
        }
        return outside;
    };
    // In the y = x example, this halves between 0.001 and 0 toward 0, and between 50 and 100
    // toward 100, giving Range{0, 100}.
    auto from = edge(inputs[bottom + 1], inputs[bottom], at_bottom);
    auto to = edge(inputs[top - 1], inputs[top], at_top);
    // A range is kept only if its upper edge lies above its lower edge.
    if (!from || !to || !(*to > *from)) return std::nullopt;
    return Range{round_shown(*from), round_shown(*to)};
}

GaugeSession::GaugeSession() = default;

// The panel was built over *host_, so it is stopped and destroyed before the host.
GaugeSession::~GaugeSession() {
    if (panel_) panel_->stop();
    panel_.reset();
    host_.reset();
}

// The request's bytes go unused here. Only BadRequest and nlohmann exceptions become "live.error";
// any other exception leaves handle.
Outgoing GaugeSession::handle(const json& request, std::string_view) {
    try {
        if (!request.is_object()) throw BadRequest("a request is a JSON object");
        // get<std::string> throws a json type_error when "op" is not a string, and the catch below
        // answers that too.
        std::string op = field(request, "op").get<std::string>();
        if (op == "live.open") return open(request);
        if (!panel_) throw BadRequest("no gauge is open: live.open comes first");
        if (op == "live.cycle") return cycle();
        if (op == "live.click") return click(request);
        if (op == "live.set") return set(request);
        throw BadRequest("unknown op \"" + op + "\"");
    } catch (const BadRequest& error) {
        return {{{"type", "live.error"}, {"message", error.what()}}, {}};
    } catch (const json::exception& error) {
        return {{{"type", "live.error"}, {"message", error.what()}}, {}};
    }
}

// One gauge per session: a second live.open is refused rather than replacing the open panel.
Outgoing GaugeSession::open(const json& request) {
    if (panel_) throw BadRequest("a gauge is open already; each session holds one");
    std::string module = field(request, "module").get<std::string>();
    // This is set before the module loads. capture_direct_sound_create reads it when the module
    // makes its device, and chooses real output from it.
    SoundCapture::instance().set_device_output(request.value("sound", std::string("capture")) == "device");
    host_ = std::make_unique<PanelHost>();
    // The session runs for hours: no trace is kept, or it would grow by
    // every call of every frame.
    host_->keep_trace(false);
    if (request.contains("copies")) host_->keep_copies_in(std::filesystem::u8path(request["copies"].get<std::string>()));
    // A missing "variables" counts as an empty list. The token's form picks word or number
    // storage, and at() throws json out_of_range when "token" or "value" is absent.
    for (const auto& variable : request.value("variables", json::array())) {
        auto token = variable.at("token").get<std::uint32_t>();
        if (VariableStore::form_of(token) == VariableForm::word)
            host_->variables().set_word(token, variable.at("value").get<std::uint32_t>());
        else
            host_->variables().set_number(token, variable_number_of(variable.at("value")));
    }
    // The panel stays local until the module is placed and accepted, so panel_ is set only when a
    // gauge is loaded. The rejected branch resets host_ as well, so a later live.open starts from
    // nothing.
    auto panel = std::make_unique<Panel>(*host_);
    try {
        Module& loaded = panel->place(std::filesystem::u8path(module), 0, 0).gauge->module();
        // The attach comes after the module is loaded, so its DirectSoundCreate import points to
        // the capture routine; its result is not checked.
        SoundCapture::instance().attach(loaded.handle());
    } catch (const ModuleRejected& rejected) {
        json defects = json::array();
        for (const auto& defect : rejected.defects()) defects.push_back(defect.text());
        panel.reset();
        host_.reset();
        return {{{"type", "live.rejected"}, {"defects", defects}}, {}};
    }
    panel_ = std::move(panel);
    panel_->start();
    PlacedGauge& placed = panel_->gauges().front();

    // What each element's callback can show, as a range of its variable.
    Gauge& gauge = *placed.gauge;
    // A token read by several elements gets the union of their ranges: the smallest low and the
    // largest high.
    std::map<std::uint32_t, Range> ranges;
    auto widen = [&](std::uint32_t token, Range range) {
        auto [found, added] = ranges.emplace(token, range);
        if (!added) found->second = {std::min(found->second.low, range.low), std::max(found->second.high, range.high)};
    };
    for (const auto& state : gauge.elements()) {
        const ModuleVar* source = nullptr;
        ValueCallback callback = nullptr;
        double low = 0, high = 0;
        // A needle's shown range runs from its first to its last scale entry, and needles without
        // a scale are skipped. An icon's range is 0 to its last picture index.
        if (state.kind == element_needle) {
            auto& needle = reinterpret_cast<const NeedleElement&>(*state.record);
            if (!needle.scale_count) continue;
            source = &needle.source;
            callback = needle.value_callback;
            low = needle.scale[0].scale_value;
            high = needle.scale[needle.scale_count - 1].scale_value;
        } else if (state.kind == element_icon) {
            auto& icon = reinterpret_cast<const IconElement&>(*state.record);
            source = &icon.source;
            callback = icon.value_callback;
            high = icon.picture_count ? icon.picture_count - 1.0 : 0.0;
        }
        // Only number-form variables with a real token get a range.
        if (!source || source->token == token_none || VariableStore::form_of(source->token) == VariableForm::word)
            continue;
        // With no callback, the variable's value is the shown value, so the shown range is also
        // the variable's range, when it is not empty.
        if (!callback) {
            if (high > low) widen(source->token, {low, high});
            continue;
        }
        // The callback reads only the variable record it is given: a copy
        // of the element's, with the value to try.
        Module& module = gauge.module();
        // Each probe copies the element's record, puts in the trial value, and runs the callback
        // through call_module. A stopped call yields nothing, and probe_range then gives up on
        // this element.
        auto shown = [&](double value) -> std::optional<double> {
            ModuleVar trial = *source;
            trial.value.number = value;
            double result = 0;
            if (!host_->call_module(module, CallSite{CallKind::value_callback, &gauge}, [&] { result = callback(&trial); }))
                return std::nullopt;
            return result;
        };
        if (auto range = probe_range(shown, low, high)) widen(source->token, *range);
    }
    // The tokens become strings because JSON object keys are strings; reads() looks them up with
    // the same std::to_string.
    ranges_ = json::object();
    for (const auto& [token, range] : ranges) ranges_[std::to_string(token)] = json::array({range.low, range.high});

    // add_events adds "areas" and "reads" to this first answer, since the sent texts start empty
    // and a dumped array is never empty.
    Outgoing out{{{"type", "live.opened"},
                  {"gauge", gauge.name()},
                  {"module", gauge.module().file_name()},
                  {"width", placed.frame->width()},
                  {"height", placed.frame->height()}},
                 {}};
    add_events(out);
    return out;
}

// This advances the panel one step and then redraws only the changed elements into the gauge's
// kept frame.
Outgoing GaugeSession::cycle() {
    panel_->cycle();
    PlacedGauge& placed = panel_->gauges().front();
    // The gauge's own picture, kept between frames: only the elements that
    // changed are drawn again, and those rectangles are what is sent.
    placed.picture.draw(*placed.gauge, *placed.frame);
    const Canvas& picture = *placed.frame;
    Rect whole{0, 0, picture.width(), picture.height()};
    Outgoing out{{{"type", "live.frame"}}, {}};
    json rects = json::array();
    // Each changed rectangle is clipped to the frame. Its pixels follow row by row at 4 bytes
    // each, in the same order as "rects": a 10×3 rectangle adds 120 bytes. add_events runs after
    // this loop, so WAV offsets land after the pixels.
    for (const Rect& changed : placed.changed()) {
        Rect area = changed.intersect(whole);
        if (area.empty()) continue;
        rects.push_back({{"x", area.x}, {"y", area.y}, {"w", area.width}, {"h", area.height}});
        for (int y = area.y; y < area.bottom(); ++y)
            out.bytes.append(reinterpret_cast<const char*>(picture.row(y) + area.x),
                             static_cast<std::size_t>(area.width) * 4);
    }
    out.body["rects"] = rects;
    add_events(out);
    return out;
}

// "hit" is whatever the host's click on the gauge reports.
Outgoing GaugeSession::click(const json& request) {
    int x = integer_field(request, "x"), y = integer_field(request, "y");
    bool hit = host_->click(*panel_->gauges().front().gauge, x, y);
    Outgoing out{{{"type", "live.clicked"}, {"hit", hit}}, {}};
    add_events(out);
    return out;
}

// The token is read as long long and checked against 0..0xFFFFFFFF before the cast, so negative or
// wider values cannot wrap into another token.
Outgoing GaugeSession::set(const json& request) {
    const json& token_value = field(request, "token");
    if (!token_value.is_number_integer() || token_value.get<long long>() < 0 ||
        token_value.get<long long>() > 0xFFFFFFFFll)
        throw BadRequest("\"token\" must be a whole number from 0");
    auto token = static_cast<std::uint32_t>(token_value.get<long long>());
    const json& value = field(request, "value");
    if (VariableStore::form_of(token) == VariableForm::word) {
        if (!value.is_number()) throw BadRequest("\"value\" must be a number");
        host_->variables().set_word(token, value.get<std::uint32_t>());
    } else {
        try {
            // variable_number_of's invalid_argument text completes the sentence "\"value\" must be
            // …".
            host_->variables().set_number(token, variable_number_of(value));
        } catch (const std::invalid_argument& error) {
            throw BadRequest(std::string("\"value\" must be ") + error.what());
        }
    }
    Outgoing out{{{"type", "live.set"}}, {}};
    add_events(out);
    return out;
}

// Only mouse_area records are listed, but "index" is the position in the whole mouse list, so
// indices can skip. The list is empty when the gauge has no registered mouse list.
json GaugeSession::areas() const {
    json list = json::array();
    Gauge& gauge = *panel_->gauges().front().gauge;
    if (!gauge.mouse_registered() || !gauge.mouse_list()) return list;
    for (std::size_t i = 0; i < gauge.mouse_records(); ++i) {
        const MouseRect& rect = gauge.mouse_list()[i];
        if (rect.rect_kind != mouse_area) continue;
        list.push_back({{"index", i},
                        {"x", rect.area_x},
                        {"y", rect.area_y},
                        {"w", rect.area_width},
                        {"h", rect.area_height},
                        {"cursor", rect.cursor},
                        {"help_id", rect.help_id},
                        {"flags", rect.mouse_flags},
                        {"event_id", rect.event_id},
                        {"handler", rect.handler != nullptr}});
    }
    return list;
}

// Maps each token to the elements reading it, named like "needle #2". Sets remove duplicates, and
// std::map orders by token, so the dumped text stays the same until something really changes.
json GaugeSession::reads() {
    Gauge& gauge = *panel_->gauges().front().gauge;
    std::map<std::uint32_t, std::set<std::string>> read;
    std::map<std::uint32_t, int> counts;
    const auto& elements = gauge.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ElementState& state = elements[i];
        std::string what = std::string(element_kind_name(state.kind)) + " #" + std::to_string(i);
        auto add = [&](const ModuleVar& var) {
            if (var.token != token_none) read[var.token].insert(what);
        };
        if (state.kind == element_needle) add(reinterpret_cast<const NeedleElement&>(*state.record).source);
        if (state.kind == element_icon) add(reinterpret_cast<const IconElement&>(*state.record).source);
        if (state.kind == element_string)
            for (const auto& source : reinterpret_cast<const StringElement&>(*state.record).sources) add(source);
    }
    // Bound variables whose record lies inside the module's own image also count, as read by
    // "init_module_var".
    for (const auto& [var, token] : host_->bound_variables())
        if (gauge.module().image().contains(var, sizeof(ModuleVar)) && token != token_none)
            read[token].insert("init_module_var");
    json list = json::array();
    for (const auto& [token, by] : read) {
        json entry = {{"token", token},
                      {"kind", VariableStore::form_of(token) == VariableForm::word ? "word" : "number"},
                      {"by", json(by)}};
        auto range = ranges_.find(std::to_string(token));
        if (range != ranges_.end()) entry["range"] = *range;
        list.push_back(entry);
    }
    return list;
}

// The seen counters move through the host's growing lists, so each key event and fault goes out
// exactly once. Sound events are drained from the capture singleton.
void GaugeSession::add_events(Outgoing& out) {
    json events = json::array();
    const auto& keys = host_->key_events();
    for (; key_events_seen_ < keys.size(); ++key_events_seen_)
        events.push_back({{"type", "key_event"}, {"id", keys[key_events_seen_].event_id}, {"value", keys[key_events_seen_].value}});
    const auto& errors = host_->errors();
    for (; errors_seen_ < errors.size(); ++errors_seen_)
        events.push_back({{"type", "fault"}, {"stopped", true}, {"text", errors[errors_seen_]}});
    for (auto& sound : SoundCapture::instance().take_events()) {
        json event = {{"type", "sound"},    {"action", sound.action},     {"buffer", sound.buffer},
                      {"looping", sound.looping}, {"position", sound.position}, {"channels", sound.channels},
                      {"rate", sound.rate},  {"bits", sound.bits}};
        // The WAV is appended after whatever bytes out already holds, and the offset recorded is
        // where it begins.
        if (!sound.wav.empty()) {
            event["offset"] = out.bytes.size();
            event["length"] = sound.wav.size();
            out.bytes += sound.wav;
        }
        events.push_back(event);
    }
    out.body["events"] = events;
    if (!panel_) return;
    // Areas and reads are compared as dumped text and sent only when that text changed from what
    // was last sent.
    std::string now = areas().dump();
    if (now != areas_sent_) {
        areas_sent_ = now;
        out.body["areas"] = json::parse(now);
    }
    json read_now = reads();
    std::string text = read_now.dump();
    if (text != reads_sent_) {
        reads_sent_ = text;
        out.body["reads"] = read_now;
    }
}

}  // namespace host::live
