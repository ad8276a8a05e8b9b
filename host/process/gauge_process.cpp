/*
 * Runs the parent's half of a gauge process. The constructor starts this same program with
 * --gauge-process, passing the handle values of a request pipe end, a reply pipe end and the
 * flight-record mapping. A reader thread then moves each reply into a queue under mutex_. receive
 * takes from that queue. When the pipe closes or a module call overruns, note_end turns the shared
 * flight record into a GaugeFault report once, and send is refused from then on.
 */
#include "gauge_process.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "defect.h"
#include "exception_text.h"
#include "module_check.h"
#include "trace.h"

namespace host {

// For example, a 10 s limit with OPG_TIME_SCALE=2.5 becomes 25000 ms.
std::chrono::milliseconds scaled_limit(std::chrono::milliseconds limit) {
    char text[32] = {};
    DWORD length = GetEnvironmentVariableA("OPG_TIME_SCALE", text, sizeof text);
    // A length of 32 or more means the value did not fit the buffer, so it is ignored.
    if (length == 0 || length >= sizeof text) return limit;
    char* end = nullptr;
    double scale = std::strtod(text, &end);
    // The whole text must be the number, so "3x" or "0.5" leaves the limit as it is. The negated
    // range test also turns NaN away.
    if (end == text || *end != '\0' || !(scale >= 1.0 && scale <= 100.0)) return limit;
    return std::chrono::milliseconds(static_cast<long long>(limit.count() * scale));
}

namespace {

// A handle closed when its owner goes, unless released first.
struct CloseHandleDeleter {
    void operator()(HANDLE handle) const {
        if (handle) CloseHandle(handle);
    }
};
using OwnedHandle = std::unique_ptr<void, CloseHandleDeleter>;

// Handles are made inheritable only while one child is being started, so
// that no other child inherits the ends of pipes that are not its own.
std::mutex starting;

std::string module_name(const FlightRecord& record, std::uint32_t index) {
    // An index past the count the child wrote, or past the array, gives an empty name instead of a
    // read outside the record; no_module is one such index.
    if (index >= record.module_count || index >= FlightRecord::module_capacity) return {};
    return std::string(record.modules[index].file_name,
                       strnlen(record.modules[index].file_name, sizeof record.modules[index].file_name));
}

std::string gauge_name(const FlightRecord& record, std::uint32_t index) {
    if (index >= record.module_count || index >= FlightRecord::module_capacity) return {};
    return std::string(record.modules[index].gauge_name,
                       strnlen(record.modules[index].gauge_name, sizeof record.modules[index].gauge_name));
}

// "value callback of element 2 (needle)", "mouse handler of mouse area 4".
std::string call_text(const RecordedCall& call) {
    std::string text = call_kind_name(static_cast<CallKind>(call.routine));
    if (call.element >= 0) {
        text += " of element " + std::to_string(call.element);
        // An element_kind of 0 is taken as no kind and left out.
        if (call.element_kind) text += std::string(" (") + element_kind_name(call.element_kind) + ")";
    }
    if (call.area >= 0) text += " of mouse area " + std::to_string(call.area);
    return text;
}

Json call_json(const FlightRecord& record, const RecordedCall& call) {
    Json value = Json::object();
    value["routine"] = call_kind_name(static_cast<CallKind>(call.routine));
    if (call.element >= 0) {
        value["element"] = call.element;
        if (call.element_kind) value["element_kind"] = element_kind_name(call.element_kind);
    }
    if (call.area >= 0) value["area"] = call.area;
    // The module and gauge keys are left out when the index names no module.
    std::string module = module_name(record, call.module);
    if (!module.empty()) value["module"] = module;
    std::string gauge = gauge_name(record, call.module);
    if (!gauge.empty()) value["gauge"] = gauge;
    value["text"] = call_text(call);
    return value;
}

}  // namespace

std::string GaugeFault::module() const { return report.value("module", std::string()); }

std::string GaugeFault::text() const {
    std::string text = report.value("summary", std::string("the gauge process failed")) + "\n";
    if (report.contains("last_calls") && !report["last_calls"].empty()) {
        text += "  last calls before it:\n";
        for (const auto& line : report["last_calls"]) text += "    " + json_line(line) + "\n";
    }
    return text;
}

GaugeProcess::GaugeProcess(GaugeProcessOptions options) : options_(std::move(options)) {
    recorder_ = FlightRecorder::create();
    wchar_t program[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);

    // Every end is owned from the moment it exists, so that whatever fails
    // on the way (the second pipe, the process) closes all made before it.
    SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
    HANDLE ends[2] = {};
    if (!CreatePipe(&ends[0], &ends[1], &plain, 1 << 16))
        throw std::runtime_error("cannot make the pipes to a gauge process");
    OwnedHandle request_read(ends[0]), request_write(ends[1]);
    if (!CreatePipe(&ends[0], &ends[1], &plain, 1 << 16))
        throw std::runtime_error("cannot make the pipes to a gauge process");
    OwnedHandle reply_read(ends[0]), reply_write(ends[1]);

    // Inherited handles keep their values in the child, so the child can read them back as the
    // decimal numbers on its command line.
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gauge-process " +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(request_read.get())) + L" " +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(reply_write.get())) + L" " +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(recorder_.handle()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // What module code prints goes to panelhost's error output, never into
    // its results.
    startup.hStdInput = nullptr;
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    BOOL started;
    DWORD start_error;
    {
        std::lock_guard lock(starting);
        for (HANDLE inherited : {request_read.get(), reply_write.get(), recorder_.handle()})
            SetHandleInformation(inherited, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        // The process starts suspended so it is in the job before any of its code runs.
        started = CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                                 &startup, &process_);
        start_error = started ? 0 : GetLastError();
        // The pipe ends are closed just below and so need no change, but the mapping stays open
        // here; its inherit flag is cleared so later children do not inherit it.
        SetHandleInformation(recorder_.handle(), HANDLE_FLAG_INHERIT, 0);
        // The child's ends are the child's now (or nobody's).
        request_read.reset();
        reply_write.reset();
    }
    if (!started)
        throw std::runtime_error("cannot start a gauge process (error " + std::to_string(start_error) + ")");
    // The parent takes its two ends out of their owners only after a successful start; before
    // that, a throw closes them.
    to_child_ = request_write.release();
    from_child_ = reply_read.release();
    // The gauge process goes when panelhost goes, however that happens.
    job_ = CreateJobObjectW(nullptr, nullptr);
    // Without a job the process still runs, only without being killed when panelhost ends.
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(job_, process_.hProcess);
    }
    ResumeThread(process_.hThread);
    // The reader starts last, once from_child_ holds its end.
    reader_ = std::thread([this] { read_messages(); });
}

GaugeProcess::~GaugeProcess() {
    if (to_child_) {
        // Requests are closed first so the child can end by itself, with 2 s before it is
        // terminated. The reader is joined only once the child is gone, and its pipe end is closed
        // only after the join, since the thread reads from it.
        CloseHandle(to_child_);  // a serving child ends when its requests end
        to_child_ = nullptr;
    }
    if (process_.hProcess && WaitForSingleObject(process_.hProcess, 2000) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 1);
    if (reader_.joinable()) reader_.join();
    if (from_child_) CloseHandle(from_child_);
    if (process_.hThread) CloseHandle(process_.hThread);
    if (process_.hProcess) CloseHandle(process_.hProcess);
    if (job_) CloseHandle(job_);
}

void GaugeProcess::read_messages() {
    MessageReader reader(from_child_);
    for (;;) {
        std::optional<Message> message;
        std::string error;
        try {
            // An empty result or a ProtocolError both end the thread. The error text stays empty
            // for a plain end and tells note_end whether to report a protocol fault.
            message = reader.read();
        } catch (const ProtocolError& broken) {
            error = broken.what();
        }
        // The lock is taken only after the read, so a blocking read never holds up receive.
        std::lock_guard lock(mutex_);
        if (!message) {
            closed_ = true;
            protocol_error_ = error;
            arrived_.notify_all();
            return;
        }
        queue_.push_back(std::move(*message));
        arrived_.notify_all();
    }
}

bool GaugeProcess::send(const Json& request, std::string_view bytes) {
    if (!to_child_ || ended_) return false;
    return write_message(to_child_, request, bytes);
}

bool GaugeProcess::running() const {
    return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

void GaugeProcess::kill() {
    if (process_.hProcess) TerminateProcess(process_.hProcess, 1);
    // ended_ is set without note_end, so fault_ stays empty and receive returns nullopt at once.
    ended_ = true;
}

bool GaugeProcess::overran() {
    const FlightRecord& record = *recorder_.record();
    std::optional<std::uint32_t> ran = module_time(record, GetTickCount());
    // No call in progress, or the host at its own work, never counts as an overrun. With a 10000
    // ms limit, 10001 ms of module time does.
    return ran && *ran > static_cast<DWORD>(options_.call_timeout.count());
}

std::optional<Message> GaugeProcess::receive(std::optional<std::chrono::milliseconds> wait) {
    // Without a wait, the only ways out are a message or the process's end.
    auto deadline = wait ? std::chrono::steady_clock::now() + *wait : std::chrono::steady_clock::time_point::max();
    std::unique_lock lock(mutex_);
    for (;;) {
        // Queued messages come before any end, so replies sent just before the child died are
        // still delivered.
        if (!queue_.empty()) {
            Message message = std::move(queue_.front());
            queue_.pop_front();
            return message;
        }
        if (ended_) return std::nullopt;
        if (closed_) {
            // The lock is released because note_end may wait up to 10 s for the process.
            lock.unlock();
            note_end(false);
            return std::nullopt;
        }
        if (overran()) {
            lock.unlock();
            // The exit code WAIT_TIMEOUT then shows in the report's exit_code.
            TerminateProcess(process_.hProcess, static_cast<UINT>(WAIT_TIMEOUT));
            note_end(true);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // The loop wakes every 50 ms even without messages, so overruns and the deadline are
        // checked while the child is silent.
        arrived_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

// The process is gone (or is being stopped for overrunning a call): what
// the flight record says it was doing.
void GaugeProcess::note_end(bool timed_out) {
    // Only the first end builds a report.
    if (ended_) return;
    ended_ = true;
    // The wait lets the exit code settle; a process still running after 10 s leaves STILL_ACTIVE.
    WaitForSingleObject(process_.hProcess, 10000);
    DWORD exit_code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &exit_code);

    const FlightRecord& record = *recorder_.record();
    // A depth above zero means the process ended inside a module call. The deepest call then
    // describes it; otherwise the most recent call begun does.
    bool in_call = record.depth > 0;
    const RecordedCall& call = in_call ? record.innermost : record.last;
    Json report = Json::object();
    std::string module = module_name(record, call.module);
    // The hint covers a process that ended before the record named a module, such as one that died
    // loading it.
    if (module.empty()) module = options_.module_hint;
    report["module"] = module;
    std::string gauge = gauge_name(record, call.module);
    if (!gauge.empty()) report["gauge"] = gauge;
    // A timeout comes first, then a protocol error the reader saw; anything else is a crash.
    report["kind"] = timed_out ? "timeout" : protocol_error_.empty() ? "crash" : "protocol";
    // The record starts zeroed, so a nonzero start time shows a call was recorded at some point.
    bool any_call = record.last.started != 0 || record.depth > 0;
    if (in_call) {
        report["running"] = call_json(record, record.innermost);
        // "during" is added only when the outermost call differs in routine or module, so a
        // single-level call is not reported twice.
        if (record.outermost.routine != record.innermost.routine || record.outermost.module != record.innermost.module)
            report["during"] = call_json(record, record.outermost);
    } else if (any_call) {
        report["after"] = call_json(record, record.last);
    }
    std::string exception;
    if (record.exception.seen) {
        const RecordedException& seen = record.exception;
        // The access kind and target are read only for access violations.
        bool has_access = seen.code == EXCEPTION_ACCESS_VIOLATION;
        Json value = Json::object();
        value["code"] = hex(seen.code);
        std::string meaning = exception_meaning(seen.code, seen.access, seen.target, has_access);
        if (!meaning.empty()) value["meaning"] = meaning;
        value["address"] = std::string(seen.where, strnlen(seen.where, sizeof seen.where));
        if (has_access) {
            value["access"] = seen.access == 1 ? "write" : seen.access == 8 ? "execute" : "read";
            value["target"] = hex(seen.target);
        }
        report["exception"] = value;
        exception = exception_text(seen.code, seen.access, seen.target, has_access) + " at " +
                    value["address"].get<std::string>();
    }
    report["exit_code"] = hex(exit_code);
    Json last = Json::array();
    // The ring is read oldest first. With trace_next at 20 and a capacity of 16, i runs from 4 to
    // 19 and reads slots 4 to 15, then 0 to 3. The != test keeps working when the counter wraps.
    std::uint32_t count = std::min<std::uint32_t>(record.trace_next, FlightRecord::trace_capacity);
    for (std::uint32_t i = record.trace_next - count; i != record.trace_next; ++i) {
        const RecordedTraceLine& line = record.trace[i % FlightRecord::trace_capacity];
        TraceEntry entry;
        entry.kind = static_cast<TraceKind>(line.kind);
        entry.call.assign(line.call, strnlen(line.call, sizeof line.call));
        // arg_count is capped at the four slots args holds.
        entry.args.assign(line.args, line.args + std::min<std::uint32_t>(line.arg_count, 4));
        last.push_back(Json::parse(to_json(entry)));
    }
    report["last_calls"] = last;

    std::string summary = (module.empty() ? std::string("gauge process") : module) + ": ";
    std::string what = in_call ? call_text(record.innermost) : std::string();
    // Unlike "during" above, only the routine is compared here.
    if (in_call && (record.outermost.routine != record.innermost.routine))
        what += " (in " + call_text(record.outermost) + ")";
    if (!gauge.empty() && in_call) what += " of gauge " + gauge;
    if (timed_out) {
        char limit[32];
        // %g drops trailing zeros: 10000 ms prints as "10" and 25000 as "25".
        std::snprintf(limit, sizeof limit, "%g", options_.call_timeout.count() / 1000.0);
        summary += what + " did not return within " + limit + " s; its gauge process was stopped";
    } else if (!protocol_error_.empty()) {
        summary += "the gauge process broke the protocol: " + protocol_error_;
    } else {
        summary += in_call ? what + " killed its gauge process" : std::string("the gauge process died");
        if (!exception.empty()) summary += ": exception " + exception;
        else summary += " (exit status " + hex(exit_code) + ")";
        // "after" is added only when the process died outside a call, yet some call had run.
        if (!in_call && any_call) summary += ", after " + call_text(record.last) + " had returned";
    }
    report["summary"] = summary;
    fault_ = GaugeFault{report};
}

}  // namespace host
