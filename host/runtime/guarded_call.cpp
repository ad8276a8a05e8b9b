// Calls into module code under the guard: a fault or a missing service
// stops the call and is reported, and the host goes on.
#include "panel_host.h"

#include <float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime_shared.h"

namespace host {

bool is_fault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND: return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Guarded calls into module code.
// ---------------------------------------------------------------------------
struct PanelHost::CallFrame {
    Module* module;
    CallSite site;
    void* jump[5];
};

// An access violation's kind (0 reading, 1 writing, 8 executing) and
// address. A processor without no-execute pages (and Wine on a system
// without them, as in the emulated test machine) reports a jump to a bad
// address as a read of it; a fault whose address is the instruction's own
// can only have come from fetching that instruction.
struct Access {
    bool known = false;
    std::uint32_t kind = 0;
    std::uint32_t target = 0;
};

Access access_of(const EXCEPTION_RECORD& exception) {
    if (exception.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || exception.NumberParameters < 2) return {};
    Access access{true, static_cast<std::uint32_t>(exception.ExceptionInformation[0]),
                  static_cast<std::uint32_t>(exception.ExceptionInformation[1])};
    if (access.kind == 0 && access.target == word_of(exception.ExceptionAddress)) access.kind = 8;
    return access;
}

// Every fault is noted in the flight record, so that the parent can say
// what happened if the process does not survive it. Faults inside a guarded
// call stop that call; any other fault is not the host's to handle.
LONG CALLBACK on_fault(EXCEPTION_POINTERS* info) {
    PanelHost* host = PanelHost::active();
    const EXCEPTION_RECORD& exception = *info->ExceptionRecord;
    DWORD code = exception.ExceptionCode;
    if (!is_fault(code) && code != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
    note_exception(exception);
    if (!host || !is_fault(code)) return EXCEPTION_CONTINUE_SEARCH;
    host->stop_faulting_call(exception);
    return EXCEPTION_CONTINUE_SEARCH;
}

void note_exception(const EXCEPTION_RECORD& exception) {
    FlightRecord* flight = PanelHost::flight_record();
    if (!flight) return;
    RecordedException& noted = flight->exception;
    noted.code = exception.ExceptionCode;
    noted.address = word_of(exception.ExceptionAddress);
    Access access = access_of(exception);
    noted.access = access.kind;
    noted.target = access.target;
    noted.in_call = flight->depth > 0;
    copy_text(noted.where, sizeof noted.where, code_place(address_of(exception.ExceptionAddress)));
    noted.seen = 1;
}

namespace {
std::uint32_t element_kind_of(const CallSite& site) {
    if (!site.gauge || site.element < 0 || static_cast<std::size_t>(site.element) >= site.gauge->elements().size())
        return 0;
    return site.gauge->elements()[site.element].kind;
}
}  // namespace

std::string PanelHost::describe(const CallFrame& frame) const {
    const CallSite& site = frame.site;
    std::string text = call_kind_name(site.kind);
    if (site.gauge && site.element >= 0 && static_cast<std::size_t>(site.element) < site.gauge->elements().size())
        text += " of element " + std::to_string(site.element) + " (" +
                element_kind_name(site.gauge->elements()[site.element].kind) + ")";
    if (site.area >= 0) text += " of mouse area " + std::to_string(site.area);
    return text;
}

// Whether every heap of the process is still whole. A module that faulted
// may have written over the host's heap first: stopped and passed over, it
// would leave the next allocation to fail in another module's call, and
// that module would take the blame.
bool heaps_intact() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 8);
    DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    for (DWORD i = 0; i < count && i < heaps.size(); ++i)
        if (!HeapValidate(heaps[i], 0, nullptr)) return false;
    return true;
}


void PanelHost::stop_faulting_call(const EXCEPTION_RECORD& exception) {
    if (frames_.empty()) return;
    // In a gauge process, a fault that left a heap broken ends the process
    // here, inside the call, so that the report names this module's call.
    if (flight_ && !heaps_intact()) return;
    CallFrame* frame = frames_.back();
    {
        Access access = access_of(exception);
        std::string code = exception_text(exception.ExceptionCode, access.kind, access.target, access.known);
        // "faulted (exception 0xC0000005 (access violation reading 0x0) at X.gau+0x1234)"
        fail(frame->module->file_name() + ": " + describe(*frame) + " faulted (exception " + code + " at " +
             code_place(address_of(exception.ExceptionAddress)) + "); the call was stopped");
    }
    __builtin_longjmp(frame->jump, 1);
}

void PanelHost::note_call_start(Module& module, const CallSite& site) {
    if (!flight_) return;
    RecordedCall call{module.recorded_index, static_cast<std::uint32_t>(site.kind), site.element, site.area,
                      element_kind_of(site), GetTickCount()};
    if (flight_->depth == 0) {
        flight_->outermost = call;
        flight_->exception.seen = 0;
    }
    flight_->innermost = call;
    flight_->last = call;
    flight_->depth = flight_->depth + 1;
}

void PanelHost::note_call_end() {
    if (!flight_) return;
    flight_->depth = flight_->depth - 1;
    if (flight_->depth > 0 && frames_.size() >= 2) {
        // Back to the caller's call.
        const CallFrame& outer = *frames_[frames_.size() - 2];
        flight_->innermost = {outer.module->recorded_index, static_cast<std::uint32_t>(outer.site.kind),
                              outer.site.element, outer.site.area, element_kind_of(outer.site),
                              flight_->innermost.started};
    }
}

bool PanelHost::run_guarded(Module& module, const CallSite& site, void (*thunk)(void*), void* context) {
    CallFrame frame{&module, site, {}};
    frames_.push_back(&frame);
    note_call_start(module, site);
    volatile std::uint16_t saved_control = x87_control();
    // Modules are built for 53-bit precision, as the simulator runs them.
    set_x87_control((saved_control & ~x87_precision_mask) | x87_precision_53);
    // The thread's chain of exception frames (fs:[0]) as the host left it.
    // A module may push frames of its own; the guard leaves a faulting call
    // by a jump that walks past them, and a frame left on the chain would
    // lie in stack the host reuses, for the next exception to call into.
    void* const volatile host_chain = exception_chain();
    volatile bool completed = false;
    if (__builtin_setjmp(frame.jump) == 0) {
        thunk(context);
        completed = true;
    } else {
        // Whatever the module left on the x87 stack is discarded.
        _fpreset();
    }
    set_exception_chain(host_chain);
    // A module may leave x87 exceptions unmasked or pending: neither may
    // reach the host's own arithmetic after the call.
    clear_x87_exceptions();
    set_x87_control(saved_control);
    note_call_end();
    frames_.pop_back();
    return completed;
}

Module* PanelHost::calling_module() const { return frames_.empty() ? nullptr : frames_.back()->module; }

void PanelHost::missing_service(std::uint32_t index) {
    if (frames_.empty()) return;
    CallFrame* frame = frames_.back();
    {
        std::string text = frame->module->file_name() + ": " + describe(*frame) + " called service index " +
                           std::to_string(index) + ", which this host does not provide; the call was stopped";
        fail(text);
    }
    __builtin_longjmp(frame->jump, 1);
}

void PanelHost::record(TraceKind kind, const char* call, std::initializer_list<std::uint32_t> args,
                       std::string detail) {
    if (flight_) {
        RecordedTraceLine& line = flight_->trace[flight_->trace_next % FlightRecord::trace_capacity];
        line.kind = static_cast<std::uint32_t>(kind);
        copy_text(line.call, sizeof line.call, call);
        line.arg_count = static_cast<std::uint32_t>(std::min<std::size_t>(args.size(), 4));
        std::copy_n(args.begin(), line.arg_count, line.args);
        ++flight_->trace_next;
    }
    if (!tracing()) return;
    TraceEntry entry{kind, call, args, std::move(detail)};
    if (listener_) {
        // Whoever listens may wait on a slow reader: not the module's time.
        HostWork work(flight_);
        listener_(entry);
    }
    if (keep_trace_) trace_.push_back(std::move(entry));
}

void PanelHost::fail(const std::string& text) {
    errors_.push_back(text);
    record(TraceKind::error, "error", {}, text);
}

std::vector<TraceEntry> PanelHost::trace_of(TraceKind kind) const {
    std::vector<TraceEntry> entries;
    for (const auto& entry : trace_)
        if (entry.kind == kind) entries.push_back(entry);
    return entries;
}

}  // namespace host
