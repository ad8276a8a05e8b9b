// The gauge process's own side: it never waits for a person or a debugger
// when module code faults, keeps the flight record its parent reads, and
// answers requests until its parent is done with it.
#include <cstdlib>

#include "gauge_process.h"
#include "panel_host.h"

namespace host {

namespace {

// The last net: a fault that no guard stopped ends the process at once,
// with the exception code as its exit status, instead of opening an error
// dialog (Windows) or starting winedbg (Wine).
LONG WINAPI last_chance(EXCEPTION_POINTERS* info) {
    note_exception(*info->ExceptionRecord);
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

HANDLE handle_argument(const std::string& text) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end) throw std::runtime_error("not a handle: " + text);
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

}  // namespace

int serve_as_gauge_process(const std::vector<std::string>& arguments, GaugeRequestHandler handler) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(last_chance);
    if (arguments.size() != 3) return 2;
    HANDLE requests = handle_argument(arguments[0]);
    HANDLE replies = handle_argument(arguments[1]);
    FlightRecorder recorder = FlightRecorder::open(handle_argument(arguments[2]));
    PanelHost::attach_flight_record(recorder.record());

    MessageReader reader(requests);
    for (;;) {
        std::optional<Message> request;
        try {
            request = reader.read();
        } catch (const ProtocolError& error) {
            write_message(replies, Json{{"type", "error"}, {"text", error.what()}});
            return 3;
        }
        if (!request) break;  // the parent is done
        if (!handler(*request, replies)) break;
    }
    PanelHost::attach_flight_record(nullptr);
    return 0;
}

}  // namespace host
