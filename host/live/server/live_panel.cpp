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

namespace host::live {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto open_wait = std::chrono::seconds(30);
constexpr std::size_t log_limit = 20000;
constexpr std::size_t key_events_kept = 20;

std::string hex_text(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

std::string base64(std::string_view bytes) {
    std::string out(boost::beast::detail::base64::encoded_size(bytes.size()), '\0');
    out.resize(boost::beast::detail::base64::encode(out.data(), bytes.data(), bytes.size()));
    return out;
}

// A path as UTF-8 text, for JSON.
std::string utf8(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool is_module_file(const std::string& source) {
    if (source.size() <= 4) return false;
    std::string end = source.substr(source.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".gau";
}

std::filesystem::path gauges_folder_of(const std::filesystem::path& panel_file) {
    std::filesystem::path folder = panel_file.parent_path();
    for (auto candidate : {folder / "gauges", folder / ".." / "dist", folder})
        if (std::filesystem::is_directory(candidate)) return candidate;
    return folder;
}

// A frequency word's digits, one per nibble, most significant first.
std::string word_digits(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(word & 0xFFFF));
    return text;
}

}  // namespace

std::string encode_png(const Picture& picture, int x, int y, int width, int height) {
    return png_bytes(picture.pixels.data() + static_cast<std::size_t>(y) * picture.width + x, picture.width, width,
                     height, png_level_fast);
}

// ---------------------------------------------------------------------------
// Setting up.
// ---------------------------------------------------------------------------
LivePanel::LivePanel(const LiveOptions& options) : options_(options) {
    if (options.sources.empty()) throw std::runtime_error("name a panel file or one or more module files");
    std::error_code error;
    static int panels = 0;
    copies_ = std::filesystem::temp_directory_path(error) /
              ("panelhost-live-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++panels));
    std::filesystem::create_directories(copies_, error);

    auto add_slot = [&](int window, const PanelGaugeLine& line, const std::filesystem::path& module) {
        auto slot = std::make_unique<Slot>();
        slot->id = static_cast<int>(slots_.size());
        slot->window = window;
        slot->key = line.key;
        slot->module = module;
        slot->module_name = module.filename().string();
        slot->x = line.x;
        slot->y = line.y;
        slot->width = line.width;
        slot->stamp = std::filesystem::last_write_time(module, error);
        slot->size = std::filesystem::file_size(module, error);
        slots_.push_back(std::move(slot));
    };
    bool module_files = std::all_of(options.sources.begin(), options.sources.end(), is_module_file);
    if (module_files) {
        // Each module file is a window of its own, holding its gauge.
        for (const auto& source : options.sources) {
            std::filesystem::path module = std::filesystem::u8path(source);
            if (!std::filesystem::is_regular_file(module)) throw std::runtime_error(source + ": no such module file");
            Window window;
            window.file.number = static_cast<int>(windows_.size());
            window.file.name = "Window" + std::string(window.file.number < 10 ? "0" : "") +
                               std::to_string(window.file.number);
            window.file.ident = module.stem().string();
            window.file.background_colour = 0x202428;
            windows_.push_back(std::move(window));
            add_slot(windows_.back().file.number, {"gauge00", module.stem().string(), 0, 0, {}, 0}, module);
        }
    } else {
        if (options.sources.size() != 1) throw std::runtime_error("name one panel file, or module files only");
        std::filesystem::path path = std::filesystem::u8path(options.sources[0]);
        PanelFile file = read_panel_file(path);
        std::filesystem::path folder = options.gauges ? *options.gauges : gauges_folder_of(path);
        for (const auto& each : file.windows) {
            Window window;
            window.file = each;
            if (each.bitmap) window.bitmap = read_bitmap_file(*each.bitmap);
            windows_.push_back(std::move(window));
            for (const auto& line : each.gauges) {
                std::filesystem::path module = folder / (line.module + ".gau");
                if (!std::filesystem::is_regular_file(module))
                    throw PanelFileError(file.path.string() + ":" + std::to_string(line.line) + ": " + line.key +
                                         ": no " + module.filename().string() + " in " + folder.string());
                add_slot(each.number, line, module);
            }
        }
    }
    // Every gauge process starts at once; the panel waits for them all.
    for (auto& slot : slots_) open(*slot, "start");
    auto deadline = Clock::now() + open_wait;
    for (auto& slot : slots_) {
        while (slot->state == SlotState::starting) {
            if (!slot->link || Clock::now() > deadline) {
                died(*slot, "live.open");
                break;
            }
            collect(*slot, Clock::now() + std::chrono::milliseconds(200));
        }
    }
    for (auto& window : windows_) {
        int width = 1, height = 1;
        if (window.bitmap) {
            width = window.bitmap->width;
            height = window.bitmap->height;
        }
        for (const auto& slot : slots_) {
            if (slot->window != window.file.number) continue;
            width = std::max(width, slot->x + slot->drawn_width);
            height = std::max(height, slot->y + slot->drawn_height);
        }
        window.width = window.file.width.value_or(width);
        window.height = window.file.height.value_or(height);
        window.picture.width = window.width;
        window.picture.height = window.height;
        window.picture.pixels.assign(static_cast<std::size_t>(window.width) * window.height, 0);
        compose(window, 0, 0, window.width - 1, window.height - 1);
    }
    std::lock_guard lock(snapshot_mutex_);
    state_ = build_state();
    for (const auto& window : windows_) pictures_.push_back(std::make_shared<Picture>(window.picture));
}

LivePanel::~LivePanel() {
    stop();
    for (auto& slot : slots_) slot->link.reset();
    std::error_code ignored;
    std::filesystem::remove_all(copies_, ignored);
}

void LivePanel::set_listener(Listener listener) { listener_ = std::move(listener); }

void LivePanel::start() {
    thread_ = std::thread([this] { run(); });
}

void LivePanel::stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------------------
// Gauge processes.
// ---------------------------------------------------------------------------
void LivePanel::open(Slot& slot, const char* why) {
    slot.link.reset();
    slot.state = SlotState::starting;
    slot.defects = json::array();
    slot.fault.clear();
    json variables = json::array();
    for (const auto& [token, variable] : variables_)
        variables.push_back({{"token", token},
                             {"value", VariableStore::form_of(token) == VariableForm::word ? json(variable.word)
                                                                                            : json(variable.number)}});
    static int opened = 0;
    try {
        slot.link = std::make_unique<GaugeLink>();
        slot.waiting.clear();
        slot.cycling = false;
        request(slot, {{"op", "live.open"},
                         {"module", utf8(slot.module)},
                         {"copies", utf8(copies_ / std::to_string(++opened))},
                         {"sound", options_.sound_device ? "device" : "capture"},
                         {"variables", variables},
                         {"why", why}});
    } catch (const std::exception& error) {
        slot.link.reset();
        slot.state = SlotState::crashed;
        slot.fault = std::string("the gauge process could not be started: ") + error.what();
    }
    slot.changed_at = Clock::now();
}

void LivePanel::close(Slot& slot) {
    slot.link.reset();
    auto waiting = std::move(slot.waiting);
    slot.waiting.clear();
    slot.cycling = false;
    for (auto& each : waiting)
        if (each.then) each.then(nullptr);
}

void LivePanel::died(Slot& slot, const char* during) {
    std::string text;
    if (slot.link) {
        text = slot.link->fault_text();
        if (text.empty())
            text = slot.link->running() ? std::string("the gauge process did not answer ") + during + " in time"
                                        : std::string("the gauge process ended during ") + during;
    } else if (!slot.fault.empty()) {
        text = slot.fault;
    } else {
        text = std::string("the gauge process ended during ") + during;
    }
    json report = slot.link ? slot.link->fault_json() : json();
    close(slot);
    slot.state = SlotState::crashed;
    slot.fault = text;
    draw_placeholder(slot);
    emit({{"type", "fault"}, {"gauge", slot.key}, {"window", slot.window}, {"module", slot.module_name},
          {"crashed", true}, {"during", during}, {"text", text}, {"report", report}});
    emit({{"type", "panel"}});
}

void LivePanel::request(Slot& slot, const json& body, std::function<void(const LinkMessage*)> then) {
    if (!slot.link) {
        if (then) then(nullptr);
        return;
    }
    slot.link->send(body);
    slot.waiting.push_back({body.value("op", std::string()), std::move(then)});
}

void LivePanel::collect(Slot& slot, Clock::time_point until) {
    while (slot.link && !slot.waiting.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        auto message = slot.link->receive(std::max(left, std::chrono::milliseconds(0)));
        if (!message) {
            // Still at work, or gone (a process that overran its call is
            // stopped by the look receive() takes).
            if (!slot.link->running()) died(slot, slot.waiting.front().op.c_str());
            return;
        }
        take_answer(slot, *message);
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
        mark_slot(slot);  // where the gauge stood before, if it stood anywhere
        bool first = slot.picture.pixels.empty();
        slot.state = SlotState::running;
        slot.gauge_name = body.value("gauge", "");
        int width = body.value("width", 1), height = body.value("height", 1);
        if (slot.picture.width != width || slot.picture.height != height) {
            slot.picture.width = width;
            slot.picture.height = height;
        }
        slot.picture.pixels.assign(static_cast<std::size_t>(width) * height, 0);
        DrawnSize drawn = drawn_size(width, height, slot.width);
        slot.drawn_width = drawn.width;
        slot.drawn_height = drawn.height;
        changed_panel = true;
        if (frame_ > 0)
            emit({{"type", "reload"}, {"gauge", slot.key}, {"window", slot.window}, {"module", slot.module_name},
                  {"name", slot.gauge_name}});
    } else if (type == "live.rejected") {
        show_rejected(body.value("defects", json::array()));
        slot.areas.clear();
    } else if (type == "live.frame") {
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
        for (const auto& read : slot.reads) variables_.try_emplace(read.value("token", 0u));
        changed_panel = true;
    }
    for (const auto& event : body.value("events", json::array())) {
        std::string kind = event.value("type", "");
        if (kind == "key_event") {
            auto id = event.value("id", 0u), value = event.value("value", 0u);
            json out = {{"type", "key_event"}, {"gauge", slot.key},      {"window", slot.window},
                        {"module", slot.module_name}, {"id", hex_text(id)}, {"value", value},
                        {"value_hex", hex_text(value)}, {"frame", frame_}};
            std::optional<std::uint32_t> sets = Simulation::variable_set_by(id);
            if (sets && VariableStore::form_of(*sets) == VariableForm::word) out["digits"] = word_digits(value);
            key_events_.push_back(out);
            while (key_events_.size() > key_events_kept) key_events_.pop_front();
            emit(out);
            // The host's simulation: the radio events set their word. The
            // gauge that sent it has done so in its own process already.
            if (sets) set_variable(*sets, value, VariableStore::form_of(*sets) == VariableForm::word, slot.id);
        } else if (kind == "sound") {
            json out = event;
            out["gauge"] = slot.key;
            out["window"] = slot.window;
            out["module"] = slot.module_name;
            if (event.contains("offset")) {
                std::size_t offset = event.value("offset", std::size_t{0}), length = event.value("length", std::size_t{0});
                out.erase("offset");
                out.erase("length");
                if (offset + length <= message.bytes.size())
                    out["wav"] = base64(std::string_view(message.bytes).substr(offset, length));
            }
            emit(out);
        } else if (kind == "fault") {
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
    Variable& variable = variables_[token];
    if (VariableStore::form_of(token) == VariableForm::word) {
        variable.word = word ? static_cast<std::uint32_t>(number)
                             : (number >= 0 && number < 4294967296.0 ? static_cast<std::uint32_t>(number) : 0);
        variable.number = variable.word;
    } else {
        variable.number = number;
        variable.word = number >= 0 && number < 4294967296.0 ? static_cast<std::uint32_t>(number) : 0;
    }
    variable.changed = frame_ + 1;
    json value = VariableStore::form_of(token) == VariableForm::word ? json(variable.word) : json(variable.number);
    // Answered in order with the cycle that follows.
    for (auto& slot : slots_)
        if (slot->id != except_slot && slot->state == SlotState::running && slot->link)
            request(*slot, {{"op", "live.set"}, {"token", token}, {"value", value}});
}

// ---------------------------------------------------------------------------
// Pictures.
// ---------------------------------------------------------------------------
void LivePanel::mark(Window& window, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, window.width - 1);
    bottom = std::min(bottom, window.height - 1);
    if (left > right || top > bottom) return;
    if (window.dirty_right < 0) {
        window.dirty_left = left;
        window.dirty_top = top;
        window.dirty_right = right;
        window.dirty_bottom = bottom;
        return;
    }
    window.dirty_left = std::min(window.dirty_left, left);
    window.dirty_top = std::min(window.dirty_top, top);
    window.dirty_right = std::max(window.dirty_right, right);
    window.dirty_bottom = std::max(window.dirty_bottom, bottom);
}

void LivePanel::mark_slot(Slot& slot, int x, int y, int w, int h) {
    if (slot.picture.width <= 0 || slot.drawn_width <= 0) return;
    if (w < 0) {
        w = slot.picture.width;
        h = slot.picture.height;
    }
    Rect shown = on_panel(slot.placement(), {x, y, w, h});
    if (shown.empty()) return;
    for (auto& window : windows_) {
        if (window.file.number != slot.window || window.picture.pixels.empty()) continue;
        mark(window, shown.x, shown.y, shown.right() - 1, shown.bottom() - 1);
    }
}

void LivePanel::compose(Window& window, int left, int top, int right, int bottom) {
    Picture& picture = window.picture;
    for (int y = top; y <= bottom; ++y) {
        std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
        for (int x = left; x <= right; ++x) {
            std::uint32_t colour = window.file.background_colour;
            if (window.bitmap && x < window.bitmap->width && y < window.bitmap->height) colour = window.bitmap->at(x, y);
            row[x] = colour;
        }
    }
    // Each gauge over it in the order placed; black pixels let the panel
    // show through. A gauge drawn at another width takes the nearest pixel.
    for (const auto& slot : slots_) {
        if (slot->window != window.file.number || slot->picture.pixels.empty() || slot->drawn_width <= 0) continue;
        Placement placement = slot->placement();
        int x0 = std::max(left, slot->x), x1 = std::min(right, slot->x + slot->drawn_width - 1);
        int y0 = std::max(top, slot->y), y1 = std::min(bottom, slot->y + slot->drawn_height - 1);
        for (int y = y0; y <= y1; ++y) {
            const std::uint32_t* source =
                slot->picture.pixels.data() + static_cast<std::size_t>(placement.source_y(y)) * slot->picture.width;
            std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
            for (int x = x0; x <= x1; ++x) {
                std::uint32_t colour = source[placement.source_x(x)] & 0xFFFFFF;
                if (colour) row[x] = colour;
            }
        }
    }
}

// A gauge that is not running: a dark red box where it stands; the page
// shows its defects or fault report over it.
void LivePanel::draw_placeholder(Slot& slot) {
    if (slot.drawn_width <= 0) return;
    if (slot.picture.width <= 0) {
        slot.picture.width = slot.drawn_width;
        slot.picture.height = slot.drawn_height;
    }
    slot.picture.pixels.assign(static_cast<std::size_t>(slot.picture.width) * slot.picture.height, 0x401010);
    for (int x = 0; x < slot.picture.width; ++x) {
        slot.picture.pixels[x] = 0xE04040;
        slot.picture.pixels[static_cast<std::size_t>(slot.picture.height - 1) * slot.picture.width + x] = 0xE04040;
    }
    for (int y = 0; y < slot.picture.height; ++y) {
        slot.picture.pixels[static_cast<std::size_t>(y) * slot.picture.width] = 0xE04040;
        slot.picture.pixels[static_cast<std::size_t>(y) * slot.picture.width + slot.picture.width - 1] = 0xE04040;
    }
    mark_slot(slot);
}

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
        std::deque<Request> requests;
        {
            std::lock_guard lock(requests_mutex_);
            requests.swap(requests_);
        }
        for (auto& request : requests) {
            Answer answer = carry_out(request);
            if (answer.status != 0) after_frame_.emplace_back(request.reply, std::move(answer));
        }
        if (started - last_watch > std::chrono::milliseconds(250)) {
            watch_files();
            last_watch = started;
        }
        cycle();
        frame_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        auto done = std::move(after_frame_);
        after_frame_.clear();
        for (auto& [reply, answer] : done) {
            if (answer.body.is_object()) answer.body["frame"] = frame_;
            reply(std::move(answer));
        }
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

Answer LivePanel::carry_out(Request& request) {
    const json& a = request.arguments;
    if (request.kind == "set") {
        std::uint32_t token = a.at("token").get<std::uint32_t>();
        sweeps_.erase(token);
        bool word = VariableStore::form_of(token) == VariableForm::word;
        set_variable(token, a.at("value").get<double>(), word, -1);
        return {200, {{"token", hex_text(token)}, {"value", a.at("value")}}};
    }
    if (request.kind == "sweep") {
        std::uint32_t token = a.at("token").get<std::uint32_t>();
        if (a.value("stop", false)) {
            sweeps_.erase(token);
            return {200, {{"token", hex_text(token)}, {"sweeping", false}}};
        }
        sweeps_[token] = {a.at("from").get<double>(), a.at("to").get<double>(), a.value("seconds", 4.0), Clock::now()};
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
    if (request.kind == "reload") {
        json reloaded = json::array();
        std::string only = a.value("gauge", "");
        int window = a.value("window", -1);
        for (auto& slot : slots_) {
            if (!only.empty() && (slot->key != only || (window >= 0 && slot->window != window))) continue;
            close(*slot);
            open(*slot, "asked");
            reloaded.push_back({{"gauge", slot->key}, {"window", slot->window}});
        }
        if (reloaded.empty()) return {400, {{"error", "no gauge " + only + " on the panel"}}};
        return {200, {{"reloading", reloaded}}};
    }
    if (request.kind == "quit") {
        stopped_ = true;
        if (quit_) quit_();
        return {200, {{"quitting", true}}};
    }
    return {400, {{"error", "unknown request " + request.kind}}};
}

void LivePanel::cycle() {
    auto cycle_started = Clock::now();
    ++frame_;
    std::map<std::uint32_t, json> changed;
    // Sweeps: a triangle between the two ends, one pass each way per period.
    for (const auto& [token, sweep] : sweeps_) {
        double t = std::chrono::duration<double>(Clock::now() - sweep.start).count() / std::max(sweep.seconds, 0.1);
        double phase = std::fmod(t, 2.0);
        double share = phase < 1 ? phase : 2 - phase;
        set_variable(token, sweep.from + (sweep.to - sweep.from) * share, false, -1);
    }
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
    auto until = cycle_started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(0.8 / options_.rate));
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

// ---------------------------------------------------------------------------
// Events and state.
// ---------------------------------------------------------------------------
void LivePanel::emit(json event) {
    if (!event.contains("frame")) event["frame"] = frame_;
    std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace);
    if (event.value("type", "") != "panel") {
        json logged = event;
        if (logged.contains("wav")) logged["wav_bytes"] = logged["wav"].get<std::string>().size() * 3 / 4;
        logged.erase("wav");
        std::lock_guard lock(snapshot_mutex_);
        log_.push_back(logged.dump(-1, ' ', false, json::error_handler_t::replace));
        while (log_.size() > log_limit) log_.pop_front();
    }
    if (listener_) listener_(std::make_shared<const std::string>(std::move(line)), false);
}

json LivePanel::slot_json(const Slot& slot) const {
    static const char* const states[] = {"starting", "running", "rejected", "crashed"};
    json areas = json::array();
    for (const auto& area : slot.areas) {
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
                {"height", slot.drawn_height},
                {"own_width", slot.picture.width},
                {"own_height", slot.picture.height},
                {"state", states[static_cast<int>(slot.state)]},
                {"areas", areas}};
    if (!slot.defects.empty()) out["defects"] = slot.defects;
    if (!slot.fault.empty()) out["fault"] = slot.fault;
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
                if (read.value("token", 0u) != token) continue;
                readers.push_back({{"gauge", slot->key}, {"window", slot->window}, {"module", slot->module_name},
                                   {"by", read.value("by", json::array())}});
                if (read.contains("range")) {
                    double low = read["range"][0], high = read["range"][1];
                    if (range.is_null()) range = json::array({low, high});
                    else range = json::array({std::min(range[0].get<double>(), low), std::max(range[1].get<double>(), high)});
                }
            }
        }
        for (const auto& sets : Simulation::event_variables())
            if (sets.token == token)
                readers.push_back({{"gauge", "simulation"}, {"by", json::array({"key event " + hex_text(sets.event_id)})}});
        json entry = {{"token", hex_text(token)},
                      {"value", word ? json(variable.word) : json(variable.number)},
                      {"kind", word ? "word" : "number"},
                      {"readers", readers},
                      {"changed", variable.changed}};
        if (!range.is_null()) entry["range"] = range;
        if (word) {
            entry["hex"] = hex_text(variable.word);
            entry["digits"] = word_digits(variable.word);
        }
        list.push_back(entry);
    }
    return list;
}

json LivePanel::build_state() const {
    json windows = json::array();
    for (const auto& window : windows_) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(window.file.background_colour & 0xFFFFFF));
        json entry = {{"number", window.file.number}, {"name", window.file.name}, {"ident", window.file.ident},
                      {"width", window.width},        {"height", window.height},  {"visible", window.file.visible},
                      {"background", colour}};
        entry["position"] = window.file.position ? json(*window.file.position) : json();
        if (window.file.bitmap) entry["bitmap"] = window.file.bitmap->filename().string();
        windows.push_back(entry);
    }
    json gauges = json::array();
    for (const auto& slot : slots_) gauges.push_back(slot_json(*slot));
    return {{"frame", frame_},
            {"rate", options_.rate},
            {"ms", std::round(frame_ms_ * 100) / 100},
            {"windows", windows},
            {"gauges", gauges},
            {"variables", variables_json()},
            {"key_events", json(key_events_)}};
}

json LivePanel::state() const {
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
    std::shared_ptr<const Picture> picture;
    {
        std::lock_guard lock(snapshot_mutex_);
        for (std::size_t i = 0; i < windows_.size(); ++i)
            if (windows_[i].file.number == window) picture = pictures_[i];
    }
    if (!picture) return std::nullopt;
    return encode_png(*picture, 0, 0, picture->width, picture->height);
}

std::string LivePanel::keyframe() const {
    std::vector<std::shared_ptr<const Picture>> pictures;
    std::uint64_t frame = 0;
    {
        std::lock_guard lock(snapshot_mutex_);
        pictures = pictures_;
        frame = state_.value("frame", std::uint64_t{0});
    }
    std::lock_guard lock(keyframe_mutex_);
    if (frame == keyframe_frame_) return keyframe_;
    json patches = json::array();
    for (std::size_t i = 0; i < pictures.size(); ++i)
        patches.push_back({{"window", windows_[i].file.number}, {"x", 0}, {"y", 0}, {"w", pictures[i]->width},
                           {"h", pictures[i]->height},
                           {"png", base64(encode_png(*pictures[i], 0, 0, pictures[i]->width, pictures[i]->height))}});
    keyframe_ = json({{"type", "frame"}, {"frame", frame}, {"keyframe", true}, {"patches", patches}}).dump();
    keyframe_frame_ = frame;
    return keyframe_;
}

std::string LivePanel::log_lines() const {
    std::lock_guard lock(snapshot_mutex_);
    std::string text;
    for (const auto& line : log_) text += line + "\n";
    return text;
}

}  // namespace host::live
