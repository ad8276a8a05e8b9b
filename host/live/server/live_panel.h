// The live panel, in the server's process: the windows of a panel file and
// their gauges, each gauge in a gauge process of its own, cycled together
// at the chosen rate. It holds the variables, composes each window's
// picture from its background and its gauges' pictures, and tells its
// listener every event: frames (the regions that changed, as PNG), key
// events, sounds, faults, defects and reloads. It runs no module code.
//
// Requests reach it from other threads through submit(); each is carried
// out between two cycles and answered once the next frame reflects it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bitmap.h"
#include "gauge_link.h"
#include "key_event_rules.h"
#include "panel_file.h"
#include "placement.h"
#include "variable_store.h"

namespace host::live {

struct LiveOptions {
    std::vector<std::string> sources;  // a panel file, or module files
    std::optional<std::filesystem::path> gauges;  // --gauges
    double rate = 18.0;                          // cycles a second
    bool sound_device = false;                   // --sound device
    // Cycled only by step(), on the caller's thread, each cycle waiting for
    // every gauge's answer: the live panel's frames, pictures and events,
    // in an order a test replays the same every time.
    bool stepped = false;
    // live --record DIR: where the page's recorded scenarios and their
    // pictures are written.
    std::optional<std::filesystem::path> record;
};

// A picture: 0x00RRGGBB, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

std::string encode_png(const Picture& picture, int x, int y, int width, int height);

// An answer to a request: an HTTP status and a JSON body.
struct Answer {
    int status = 200;
    nlohmann::json body;
};
using Reply = std::function<void(Answer)>;

class LivePanel {
    using Clock = std::chrono::steady_clock;

public:
    // Reads the panel file (or places each module in a window of its own)
    // and starts every gauge; throws PanelFileError or std::runtime_error.
    explicit LivePanel(const LiveOptions& options);
    ~LivePanel();

    // Every event, as one line of JSON; `droppable` for frames, which a
    // slow listener may skip.
    using Listener = std::function<void(std::shared_ptr<const std::string> event, bool droppable)>;
    void set_listener(Listener listener);

    // The cycles run on a thread of their own until stop().
    void start();
    void stop();
    // A stepped panel's one frame: the requests submitted so far carried
    // out, one cycle, and their answers.
    void step();
    bool stopped() const { return stopped_; }
    // Called once, when a quit is asked for.
    void on_quit(std::function<void()> quit) { quit_ = std::move(quit); }

    // Requests: "set", "click", "key_event", "reload", "sweep", "edit",
    // "build", "quit"; `arguments` checked already. `reply` is called on
    // the panel's thread.
    void submit(std::string kind, nlohmann::json arguments, Reply reply);

    // Snapshots, safe from any thread.
    nlohmann::json state() const;
    // The whole window now, as PNG; nothing for a window that is not there.
    // Encoded once for each picture however many ask.
    std::optional<std::string> window_png(int window) const;
    // The whole window now, as pixels, and the frame it shows; nothing for
    // a window that is not there.
    std::shared_ptr<const Picture> window_picture(int window, std::uint64_t* frame = nullptr) const;
    const LiveOptions& options() const { return options_; }
    // An event holding every window's whole picture, for a listener that
    // starts or lost frames.
    std::string keyframe() const;
    // The log: every event but frames, as JSON lines.
    std::string log_lines() const;

    // The modules that an edit may add: every one in the folders the panel
    // file's modules are found in.
    nlohmann::json modules() const;

    bool has_window(int window) const;
    int first_window() const;
    std::optional<std::pair<int, int>> window_size(int window) const;

private:
    struct Area {
        int index = 0, x = 0, y = 0, w = 0, h = 0, cursor = -1;
        std::uint32_t help_id = 0, flags = 0, event_id = 0;
        bool handler = false;
    };
    enum class SlotState { starting, running, rejected, crashed };
    struct Slot {
        int id = 0;
        int window = 0;
        std::string key;  // "gauge00"
        std::filesystem::path module;
        std::string module_name;  // file name
        std::string gauge_name;
        int x = 0, y = 0;
        std::optional<int> width;
        int drawn_width = 0, drawn_height = 0;
        // Where it stands in its window, in the panel's one geometry.
        Placement placement() const { return {x, y, drawn_width, drawn_height, picture.width, picture.height}; }
        Picture picture;  // the gauge's own pixels
        std::unique_ptr<GaugeLink> link;
        SlotState state = SlotState::starting;
        nlohmann::json defects = nlohmann::json::array();
        std::string fault;
        // Calls the guard stopped while the gauge runs on (a bitmap the host
        // cannot draw, a wild write): the latest few, and how many in all,
        // kept until the gauge is loaded again.
        std::deque<std::string> stopped_faults;
        std::size_t stopped_count = 0;
        bool restart_used = false;
        std::vector<Area> areas;
        nlohmann::json reads = nlohmann::json::array();
        std::filesystem::file_time_type stamp{};
        std::uintmax_t size = 0;
        std::chrono::steady_clock::time_point changed_at{};  // file seen changing
        bool change_pending = false;
        // What to do with each answer still to come, in the order asked.
        struct Waiting {
            std::string op;
            std::function<void(const LinkMessage*)> then;
        };
        std::deque<Waiting> waiting;
        bool cycling = false;  // a live.cycle is unanswered
    };
    struct Window {
        PanelWindow file;
        int width = 0, height = 0;
        std::optional<ImageRecord> bitmap;
        Picture picture;  // composed
        int dirty_left = 0, dirty_top = 0, dirty_right = -1, dirty_bottom = -1;
    };
    struct Variable {
        double number = 0;
        std::uint32_t word = 0;
        std::uint64_t changed = 0;  // frame of the latest change
    };
    struct Request {
        std::string kind;
        nlohmann::json arguments;
        Reply reply;
    };
    struct Sweep {
        double from = 0, to = 0, seconds = 4;
        bool word = false;  // a word steps through whole numbers
        std::chrono::steady_clock::time_point start;
    };

    void run();
    void carry_out_requests();
    void cycle();
    void answer_requests(Clock::time_point started);
    Answer carry_out(Request& request);
    // The editor's requests (panel_edits.cpp): a gauge moved or resized,
    // added or removed, a window changed, the panel file saved.
    Answer edit(const nlohmann::json& arguments);
    Answer save();
    Window* find_window(int number);
    void resize(Window& window, int width, int height);
    nlohmann::json notes_json() const;
    void open(Slot& slot, const char* why);
    void close(Slot& slot);
    // `during` is a copy: closing the slot ends the requests it may name.
    void died(Slot& slot, std::string during);
    void take_answer(Slot& slot, const LinkMessage& message);
    // Sends a request; `then` gets its answer, or nothing if the process
    // died first. Answers are taken by collect(), never waited for longer.
    void request(Slot& slot, const nlohmann::json& body, std::function<void(const LinkMessage*)> then = {});
    void collect(Slot& slot, std::chrono::steady_clock::time_point until);
    void set_variable(std::uint32_t token, double number, bool word, int except_slot);
    // A key event from a gauge (`from`) or the page (none): logged with its
    // effect, and what the simulation and the panel's rules do with it.
    void key_event(std::uint32_t id, std::uint32_t value, const Slot* from);
    void stop_sweep(std::uint32_t token, const char* why);
    nlohmann::json catalogue_json() const;
    void mark(Window& window, int left, int top, int right, int bottom);
    void mark_slot(Slot& slot, int x = 0, int y = 0, int w = -1, int h = -1);
    void compose(Window& window, int left, int top, int right, int bottom);
    void draw_placeholder(Slot& slot);
    void watch_files();
    void emit(nlohmann::json event);
    nlohmann::json slot_json(const Slot& slot) const;
    nlohmann::json build_state() const;
    nlohmann::json variables_json() const;
    // POST /api/build's reports (build_reports.h).
    Answer take_build_report(const nlohmann::json& report);
    nlohmann::json builds_json() const;

    LiveOptions options_;
    std::filesystem::path copies_;
    // The panel file as read, or as last saved, and its text; none when the
    // panel shows module files.
    std::optional<PanelFile> file_;
    std::string file_text_;
    std::vector<std::filesystem::path> module_folders_;
    // Errors of the panel file found while loading it (a module or bitmap
    // that is not there), shown while they last.
    std::vector<PanelNote> load_errors_;
    std::vector<Window> windows_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::map<std::uint32_t, Variable> variables_;
    std::map<std::uint32_t, Sweep> sweeps_;
    KeyEventRules rules_;  // the panel's, from the file beside it
    std::deque<nlohmann::json> key_events_;  // the latest, for the state
    std::map<std::string, nlohmann::json> builds_;  // each module's latest build report
    std::uint64_t frame_ = 0;
    double frame_ms_ = 0;
    std::vector<std::pair<Reply, Answer>> after_frame_;  // answered once the frame is out

    std::thread thread_;
    std::atomic<bool> stopped_{false};
    std::function<void()> quit_;
    Listener listener_;

    mutable std::mutex requests_mutex_;
    std::deque<Request> requests_;

    // What other threads read: swapped in whole after each cycle.
    mutable std::mutex snapshot_mutex_;
    nlohmann::json state_;
    std::vector<std::shared_ptr<const Picture>> pictures_;
    std::deque<std::string> log_;
    // The last PNG of each window, with the picture it was made from.
    std::string png_of(int window, const std::shared_ptr<const Picture>& picture) const;
    // The latest keyframe, with the pictures it holds.
    mutable std::mutex keyframe_mutex_;
    mutable std::vector<std::pair<int, std::shared_ptr<const Picture>>> keyframe_pictures_;
    mutable std::string keyframe_;
    mutable std::mutex png_mutex_;
    mutable std::map<int, std::pair<std::shared_ptr<const Picture>, std::string>> pngs_;
};

}  // namespace host::live
