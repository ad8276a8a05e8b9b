// What a gauge process was doing, kept where its parent can still read it
// after the process died: a block of shared memory that the gauge process
// writes as it calls into modules, and the parent reads when the process
// is gone or a call overran its limit.
//
// The gauge process writes plain numbers and short texts only, so that
// keeping the record costs little on every call; the parent turns them into
// the fault report.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

#pragma pack(push, 4)

// One module the gauge process has loaded.
struct RecordedModule {
    char file_name[64];   // as the user named it, e.g. "Vantle2.gau"
    char gauge_name[64];  // its gauge's name, once checked
    std::uint32_t base;   // where its image lies
    std::uint32_t size;
};
static_assert(sizeof(RecordedModule) == 136);
static_assert(offsetof(RecordedModule, base) == 128);

// A call into module code: which routine, of which gauge, element or area.
struct RecordedCall {
    std::uint32_t module;   // index into FlightRecord::modules, or no_module
    std::uint32_t routine;  // a CallKind
    std::int32_t element;   // tree index of the element, or -1
    std::int32_t area;      // index of the mouse area in the gauge's list, or -1
    std::uint32_t element_kind;  // the element's kind, where there is an element
    std::uint32_t started;  // GetTickCount() when the call began
};
static_assert(sizeof(RecordedCall) == 24);

// One line of the host's trace, cut to fit.
struct RecordedTraceLine {
    std::uint32_t kind;  // a TraceKind
    char call[28];
    std::uint32_t arg_count;
    std::uint32_t args[4];
};
static_assert(sizeof(RecordedTraceLine) == 52);

// The last exception seen in the gauge process.
struct RecordedException {
    std::uint32_t seen;     // 0 until one was seen
    std::uint32_t code;
    std::uint32_t address;
    std::uint32_t access;   // 0 read, 1 write, 8 execute (access violations)
    std::uint32_t target;   // the address read, written or executed
    std::uint32_t in_call;  // 1 when it happened inside a module call
    char where[96];         // "module+0xOFFSET"
};
static_assert(sizeof(RecordedException) == 120);

struct FlightRecord {
    static constexpr std::uint32_t signature_value = 0x46475047;  // "GPGF"
    static constexpr std::uint32_t no_module = 0xFFFFFFFF;
    static constexpr std::size_t module_capacity = 32;
    static constexpr std::size_t trace_capacity = 16;

    std::uint32_t signature;
    std::uint32_t module_count;
    RecordedModule modules[module_capacity];
    volatile std::uint32_t depth;  // module calls in progress (nested ones count)
    RecordedCall outermost;        // the call the host made (valid while depth > 0)
    RecordedCall innermost;        // the deepest call in progress
    RecordedCall last;             // the most recent call begun
    RecordedException exception;
    std::uint32_t trace_next;  // lines written so far; the ring holds the last trace_capacity
    RecordedTraceLine trace[trace_capacity];
    // While the gauge process does its own work inside a module call (writes
    // a trace line to a reader that may be slow), GetTickCount() | 1 from
    // when it began; 0 otherwise. That time is not the module's.
    volatile std::uint32_t host_work_since;
};
static_assert(offsetof(FlightRecord, modules) == 8);
static_assert(offsetof(FlightRecord, depth) == 8 + 32 * 136);
static_assert(sizeof(FlightRecord) == 8 + 32 * 136 + 4 + 3 * 24 + 120 + 4 + 16 * 52 + 4);

#pragma pack(pop)

// The kinds of line in the host's trace, as recorded.
enum class TraceKind {
    routine,    // the host called a gauge or module routine
    service,    // the module called one of the host's services
    callback,   // the host called a value, string or mouse callback
    key_event,  // a key event reached the simulation
    variable,   // a variable changed
    error,      // something the host refused or caught
};

const char* trace_kind_name(TraceKind kind);

// The kinds of module call the host makes.
enum class CallKind : std::uint32_t {
    module_start,
    module_stop,
    gauge_query,
    gauge_install,
    gauge_initialize,
    gauge_update,
    gauge_generate,
    gauge_draw,
    gauge_kill,
    value_callback,
    string_callback,
    mouse_handler,
    dll_entry,  // loading a module runs its library entry
};
const char* call_kind_name(CallKind kind);

// The block of shared memory, mapped into this process. The parent makes
// it and hands the child an inheritable handle; the child maps the same.
class FlightRecorder {
public:
    // A new block, its handle inheritable.
    static FlightRecorder create();
    // The block of the given handle (in a gauge process).
    static FlightRecorder open(HANDLE mapping);

    FlightRecorder() = default;
    FlightRecorder(FlightRecorder&& other) noexcept;
    FlightRecorder& operator=(FlightRecorder&& other) noexcept;
    ~FlightRecorder();

    HANDLE handle() const { return mapping_; }
    FlightRecord* record() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }

private:
    HANDLE mapping_ = nullptr;
    FlightRecord* record_ = nullptr;
};

// How long the outermost module call in progress has spent in module code
// by `now` (a GetTickCount() reading), in milliseconds: the gauge process's
// own work inside the call is left out. Nothing while no call is in
// progress, or while the process is at its own work.
std::optional<std::uint32_t> module_time(const FlightRecord& record, std::uint32_t now);

// The gauge process's own work inside a module call, for as long as one of
// these lives: the call's clock stands still, so that a call limit counts
// only the module's time, not the host's waiting for a slow reader.
class HostWork {
public:
    explicit HostWork(FlightRecord* record);
    ~HostWork();
    HostWork(const HostWork&) = delete;
    HostWork& operator=(const HostWork&) = delete;

private:
    FlightRecord* record_ = nullptr;  // null when there is nothing to stop
    std::uint32_t since_ = 0;
};

// Copies at most size - 1 characters and always terminates.
void copy_text(char* target, std::size_t size, std::string_view text);

}  // namespace host
