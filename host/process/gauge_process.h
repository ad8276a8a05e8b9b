// The gauge process, seen from panelhost: a child process (this program,
// started again with --gauge-process) that runs every piece of module code,
// so that nothing a gauge does can take panelhost down with it.
//
// The two talk over a pair of pipes in messages (message_pipe.h). The child
// keeps a flight record in memory they share (flight_recorder.h); when the
// child dies, or one call into a module does not return within the call
// limit, the parent reads it and says what the module did: which routine,
// callback or mouse handler was running, the exception and where, and the
// last service calls.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "flight_recorder.h"
#include "json.h"
#include "message_pipe.h"

namespace host {

// A time limit meant for a real processor, made longer where the
// processor is emulated: OPG_TIME_SCALE (a number from 1 to 100, which the
// emulated test machine sets) multiplies it.
std::chrono::milliseconds scaled_limit(std::chrono::milliseconds limit);

struct GaugeProcessOptions {
    // One call into module code may take this long before it counts as a
    // fault and the process is stopped.
    std::chrono::milliseconds call_timeout = scaled_limit(std::chrono::seconds(10));
    // The module the process works on, named in a fault report where the
    // flight record names none (a process that died loading it, say).
    std::string module_hint;
};

// What happened to a gauge process that is gone.
struct GaugeFault {
    Json report;  // {"module", "gauge", "kind", "running", "exception", "last_calls", ...}
    std::string text() const;  // the same, as lines for reading
    std::string module() const;
};

class GaugeProcess {
public:
    explicit GaugeProcess(GaugeProcessOptions options = {});
    ~GaugeProcess();
    GaugeProcess(const GaugeProcess&) = delete;
    GaugeProcess& operator=(const GaugeProcess&) = delete;

    // Sends a request; false when the process is gone.
    bool send(const Json& request, std::string_view bytes = {});
    // The next message from the process, waiting at most `wait` (forever
    // without one). nullopt when the wait ran out, or when the process is
    // gone: then fault() says why. A gauge process ends only when panelhost
    // is done with it, so every other end is a fault.
    std::optional<Message> receive(std::optional<std::chrono::milliseconds> wait = std::nullopt);

    bool running() const;
    void set_module_hint(std::string module) { options_.module_hint = std::move(module); }
    const std::optional<GaugeFault>& fault() const { return fault_; }
    // Stops the process at once; no fault is reported.
    void kill();

private:
    void read_messages();
    bool overran();
    void note_end(bool timed_out);

    GaugeProcessOptions options_;
    FlightRecorder recorder_;
    PROCESS_INFORMATION process_{};
    HANDLE job_ = nullptr;
    HANDLE to_child_ = nullptr;
    HANDLE from_child_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Message> queue_;
    bool closed_ = false;
    std::string protocol_error_;
    std::optional<GaugeFault> fault_;
    bool ended_ = false;
};

// The gauge process's side: serves requests on the given pipes until the
// parent closes them or asks it to quit. Returns the process's exit status.
// `arguments` are those after --gauge-process.
// The handler answers one request on `reply`; it returns false to end the
// process.
using GaugeRequestHandler = std::function<bool(const Message& request, HANDLE reply)>;
int serve_as_gauge_process(const std::vector<std::string>& arguments, GaugeRequestHandler handler);

}  // namespace host
