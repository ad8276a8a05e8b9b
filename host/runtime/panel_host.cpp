#include "panel_host.h"

#include <float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace host {

PanelHost* PanelHost::active_ = nullptr;
FlightRecord* PanelHost::flight_ = nullptr;

namespace {

std::uintptr_t address_of(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }
std::uint32_t word_of(const void* pointer) { return static_cast<std::uint32_t>(address_of(pointer)); }

// The x87 control word, read and written directly: the C runtime's
// _controlfp also reads and writes the SSE state, at many times the cost, on
// every module call.
constexpr std::uint16_t x87_precision_mask = 0x0300;
constexpr std::uint16_t x87_precision_53 = 0x0200;
std::uint16_t x87_control() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}
void set_x87_control(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }
void clear_x87_exceptions() { asm volatile("fnclex"); }

std::string number_text(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// ---------------------------------------------------------------------------
// The service table's routines: each hands its call to the active host.
// ---------------------------------------------------------------------------
void PANEL_CALL service_query(ElementHeader* root) { PanelHost::active()->query_elements(root); }
void PANEL_CALL service_install(ElementHeader* root, std::uint32_t value) {
    PanelHost::active()->install_elements(root, value);
}
void PANEL_CALL service_initialize(ElementHeader* root) { PanelHost::active()->initialize_elements(root); }
void PANEL_CALL service_update(ElementHeader* root) { PanelHost::active()->update_elements(root); }
void PANEL_CALL service_generate(ElementHeader* root, std::uint32_t value) {
    PanelHost::active()->generate_elements(root, value);
}
void PANEL_CALL service_plot(ElementHeader* root) { PanelHost::active()->plot_elements(root); }
void PANEL_CALL service_kill(ElementHeader* root) { PanelHost::active()->kill_elements(root); }
void PANEL_CALL service_install_mouse(MouseRect* list, GaugeHeader* header, std::uint32_t image) {
    PanelHost::active()->install_mouse_rects(list, header, image);
}
void PANEL_CALL service_register_mouse(MouseRect* list, GaugeHeader* header) {
    PanelHost::active()->register_mouse_rects(list, header);
}
void PANEL_CALL service_unregister_mouse(MouseRect* list, GaugeHeader* header) {
    PanelHost::active()->unregister_mouse_rects(list, header);
}
void PANEL_CALL service_key_event(std::uint32_t event_id, std::uint32_t value) {
    PanelHost::active()->send_key_event(event_id, value);
}
void PANEL_CALL service_init_var(ModuleVar* var) { PanelHost::active()->init_module_var(var); }
void PANEL_CALL service_read_var(ModuleVar* var) { PanelHost::active()->read_module_var(var); }

// An index the host does not provide. Its caller's arguments are unknown, so
// the call cannot return normally: the host stops the module's call.
template <std::uint32_t index>
void PANEL_CALL service_missing() {
    PanelHost::active()->missing_service(index);
}

template <std::uint32_t... index>
void fill_missing(PanelServices& table, std::integer_sequence<std::uint32_t, index...>) {
    ((table.entries[index] = reinterpret_cast<void*>(&service_missing<index>)), ...);
}

void fill_services(PanelServices& table) {
    fill_missing(table, std::make_integer_sequence<std::uint32_t, panel_services_count>{});
    table.entries[service_query_elements] = reinterpret_cast<void*>(&service_query);
    table.entries[service_install_elements] = reinterpret_cast<void*>(&service_install);
    table.entries[service_initialize_elements] = reinterpret_cast<void*>(&service_initialize);
    table.entries[service_update_elements] = reinterpret_cast<void*>(&service_update);
    table.entries[service_generate_elements] = reinterpret_cast<void*>(&service_generate);
    table.entries[service_plot_elements] = reinterpret_cast<void*>(&service_plot);
    table.entries[service_kill_elements] = reinterpret_cast<void*>(&service_kill);
    table.entries[service_install_mouse_rects] = reinterpret_cast<void*>(&service_install_mouse);
    table.entries[service_register_mouse_rects] = reinterpret_cast<void*>(&service_register_mouse);
    table.entries[service_unregister_mouse_rects] = reinterpret_cast<void*>(&service_unregister_mouse);
    table.entries[service_send_key_event] = reinterpret_cast<void*>(&service_key_event);
    table.entries[service_init_module_var] = reinterpret_cast<void*>(&service_init_var);
    table.entries[service_read_module_var] = reinterpret_cast<void*>(&service_read_var);
}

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

}  // namespace

// ---------------------------------------------------------------------------
// Guarded calls into module code.
// ---------------------------------------------------------------------------
struct PanelHost::CallFrame {
    Module* module;
    CallSite site;
    void* jump[5];
};

namespace {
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
}  // namespace

void note_exception(const EXCEPTION_RECORD& exception) {
    FlightRecord* flight = PanelHost::flight_record();
    if (!flight) return;
    RecordedException& noted = flight->exception;
    noted.code = exception.ExceptionCode;
    noted.address = word_of(exception.ExceptionAddress);
    bool has_access = exception.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && exception.NumberParameters >= 2;
    noted.access = has_access ? static_cast<std::uint32_t>(exception.ExceptionInformation[0]) : 0;
    noted.target = has_access ? static_cast<std::uint32_t>(exception.ExceptionInformation[1]) : 0;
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

namespace {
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

constexpr DWORD status_heap_corruption = 0xC0000374;
}  // namespace

void PanelHost::stop_faulting_call(const EXCEPTION_RECORD& exception) {
    if (frames_.empty()) return;
    // In a gauge process, a fault that left a heap broken ends the process
    // here, inside the call, so that the report names this module's call.
    if (flight_ && !heaps_intact()) return;
    CallFrame* frame = frames_.back();
    {
        bool has_access = exception.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && exception.NumberParameters >= 2;
        std::string code = exception_text(
            exception.ExceptionCode, has_access ? static_cast<std::uint32_t>(exception.ExceptionInformation[0]) : 0,
            has_access ? static_cast<std::uint32_t>(exception.ExceptionInformation[1]) : 0, has_access);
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
    NT_TIB* const thread = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
    EXCEPTION_REGISTRATION_RECORD* const volatile host_chain = thread->ExceptionList;
    volatile bool completed = false;
    if (__builtin_setjmp(frame.jump) == 0) {
        thunk(context);
        completed = true;
    } else {
        // Whatever the module left on the x87 stack is discarded.
        _fpreset();
    }
    thread->ExceptionList = host_chain;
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

// ---------------------------------------------------------------------------
// Host, modules and gauges.
// ---------------------------------------------------------------------------
ModuleRejected::ModuleRejected(Defects defects)
    : std::runtime_error([&] {
          std::string text;
          for (const auto& defect : defects) text += defect.text() + "\n";
          return text;
      }()),
      defects_(std::move(defects)) {}

PanelHost::PanelHost() {
    if (active_) throw std::logic_error("only one PanelHost may be active at a time");
    active_ = this;
    fill_services(services_);
    fault_handler_ = AddVectoredExceptionHandler(1, on_fault);
}

PanelHost::~PanelHost() {
    modules_.clear();
    if (!copies_.empty() && own_copies_) {
        std::error_code ignored;
        std::filesystem::remove_all(copies_, ignored);
    }
    if (fault_handler_) RemoveVectoredExceptionHandler(fault_handler_);
    active_ = nullptr;
}

// Modules are loaded from copies of their own: the file the user named can
// be rebuilt or replaced while the module is loaded (Windows keeps a loaded
// library's file locked), and each load reads the file as it is now.
std::filesystem::path PanelHost::private_copy(const std::filesystem::path& path) {
    if (in_place_) return path;
    static unsigned hosts = 0;
    if (copies_.empty()) {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        copies_ = std::filesystem::path(temp) / "panelhost" /
                  (std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++hosts));
    }
    std::filesystem::path folder = copies_ / std::to_string(++copy_count_);
    std::filesystem::create_directories(folder);
    std::filesystem::path copy = folder / path.filename();
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

std::uint32_t PanelHost::note_module(const std::string& file_name, HMODULE handle) {
    if (!flight_ || flight_->module_count >= FlightRecord::module_capacity) return FlightRecord::no_module;
    std::uint32_t index = flight_->module_count;
    RecordedModule& noted = flight_->modules[index];
    copy_text(noted.file_name, sizeof noted.file_name, file_name);
    copy_text(noted.gauge_name, sizeof noted.gauge_name, "");
    ModuleImage image(handle);
    noted.base = static_cast<std::uint32_t>(image.base());
    noted.size = image.size();
    flight_->module_count = index + 1;
    return index;
}

namespace {

// Loads a module's copy. Loading runs the module's library entry, which is
// module code: the flight record names it while it runs.
HMODULE load_library(const std::filesystem::path& copy, const std::string& file_name, FlightRecord* flight) {
    std::uint32_t noted = FlightRecord::no_module;
    if (flight && flight->module_count < FlightRecord::module_capacity) {
        noted = flight->module_count;
        RecordedModule& module = flight->modules[noted];
        std::memset(&module, 0, sizeof module);
        copy_text(module.file_name, sizeof module.file_name, file_name);
        RecordedCall call{noted, static_cast<std::uint32_t>(CallKind::dll_entry), -1, -1, 0, GetTickCount()};
        if (flight->depth == 0) flight->outermost = call;
        flight->innermost = flight->last = call;
        flight->depth = flight->depth + 1;
    }
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    HMODULE handle = LoadLibraryW(copy.wstring().c_str());
    DWORD error = GetLastError();
    SetErrorMode(previous);
    if (noted != FlightRecord::no_module) flight->depth = flight->depth - 1;
    SetLastError(error);
    return handle;
}

}  // namespace

Defects PanelHost::check(const std::filesystem::path& path) {
    Defects defects;
    std::string file_name = path.filename().string();
    if (!std::filesystem::is_regular_file(path)) {
        defects.push_back({file_name, "file", "path", "no such file: " + path.string()});
        return defects;
    }
    HMODULE handle = load_library(private_copy(path), file_name, flight_);
    if (!handle) {
        defects.push_back({file_name, "file", "path",
                           "Windows could not load it as a library (error " + std::to_string(GetLastError()) + ")"});
        return defects;
    }
    note_module(file_name, handle);
    ModuleImage image(handle);
    check_module(image, file_name, defects);
    FreeLibrary(handle);
    return defects;
}

void PanelHost::keep_copies_in(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    copies_ = folder;
    own_copies_ = false;
}

Module& PanelHost::load(const std::filesystem::path& path, bool again) {
    std::string file_name = path.filename().string();
    if (!std::filesystem::is_regular_file(path))
        throw ModuleRejected({{file_name, "file", "path", "no such file: " + path.string()}});
    std::error_code ignored;
    std::filesystem::path source = std::filesystem::weakly_canonical(path, ignored);
    if (!again)
        for (auto& module : modules_)
            if (module->source() == source) return *module;
    std::filesystem::path copy = private_copy(path);
    HMODULE handle = load_library(copy, file_name, flight_);
    if (!handle)
        throw ModuleRejected({{file_name, "file", "path",
                               "Windows could not load it as a library (error " + std::to_string(GetLastError()) +
                                   ")"}});
    std::uint32_t noted = note_module(file_name, handle);
    ModuleImage image(handle);
    Defects defects;
    CheckedModule checked = check_module(image, file_name, defects);
    if (!defects.empty() || !checked.linkage || !checked.import_table) {
        FreeLibrary(handle);
        throw ModuleRejected(std::move(defects));
    }
    modules_.push_back(
        std::make_unique<Module>(*this, handle, file_name, source, in_place_ ? std::filesystem::path() : copy, checked));
    Module& module = *modules_.back();
    module.recorded_index = noted;
    if (flight_ && noted != FlightRecord::no_module && !module.gauges().empty())
        copy_text(flight_->modules[noted].gauge_name, sizeof flight_->modules[noted].gauge_name,
                  module.gauge().name());
    return module;
}

Module::Module(PanelHost& host, HMODULE handle, std::string file_name, std::filesystem::path source,
               std::filesystem::path copy, const CheckedModule& checked)
    : host_(host),
      image_(handle),
      file_name_(std::move(file_name)),
      source_(std::move(source)),
      copy_(std::move(copy)),
      linkage_(checked.linkage),
      import_table_(checked.import_table) {
    import_table_[0].import_pointer = &host.services();
    for (const auto& gauge : checked.gauges) gauges_.push_back(std::make_unique<Gauge>(host, *this, gauge));
}

Module::~Module() {
    import_table_[0].import_pointer = nullptr;
    FreeLibrary(image_.handle());
    std::error_code ignored;
    if (!copy_.empty()) std::filesystem::remove(copy_, ignored);
}

void Module::module_start() {
    if (!linkage_->module_start) return;
    host_.record(TraceKind::routine, "module_start", {});
    ModuleRoutine routine = linkage_->module_start;
    host_.call_module(*this, {CallKind::module_start}, [&] { routine(); });
}

void Module::module_stop() {
    if (!linkage_->module_stop) return;
    host_.record(TraceKind::routine, "module_stop", {});
    ModuleRoutine routine = linkage_->module_stop;
    host_.call_module(*this, {CallKind::module_stop}, [&] { routine(); });
}

Gauge::Gauge(PanelHost& host, Module& module, const CheckedGauge& checked)
    : host_(host), module_(module), name_(checked.name), header_(checked.header) {
    for (const auto& element : checked.elements) {
        ElementState state;
        state.record = element.record;
        state.kind = element.kind;
        state.parent = element.parent;
        elements_.push_back(std::move(state));
    }
}

bool Gauge::owns(const ElementHeader* record) const {
    for (const auto& state : elements_)
        if (state.record == record) return true;
    return false;
}

const ElementState& Gauge::element(const void* record) const {
    for (const auto& state : elements_)
        if (state.record == record) return state;
    throw std::out_of_range("not an element of gauge " + name_);
}

ElementState& Gauge::element(const void* record) {
    return const_cast<ElementState&>(static_cast<const Gauge&>(*this).element(record));
}

void Gauge::query() {
    host_.record(TraceKind::routine, "gauge_query", {});
    host_.call_module(module_, {CallKind::gauge_query, this}, [r = header_->gauge_query] { r(); });
}
void Gauge::install(std::uint32_t host_value) {
    host_.record(TraceKind::routine, "gauge_install", {host_value});
    host_.call_module(module_, {CallKind::gauge_install, this}, [r = header_->gauge_install, host_value] { r(host_value); });
}
void Gauge::initialize() {
    host_.record(TraceKind::routine, "gauge_initialize", {});
    host_.call_module(module_, {CallKind::gauge_initialize, this}, [r = header_->gauge_initialize] { r(); });
}
void Gauge::update() {
    host_.record(TraceKind::routine, "gauge_update", {});
    host_.call_module(module_, {CallKind::gauge_update, this}, [r = header_->gauge_update] { r(); });
}
void Gauge::generate(std::uint32_t host_value) {
    host_.record(TraceKind::routine, "gauge_generate", {host_value});
    host_.call_module(module_, {CallKind::gauge_generate, this}, [r = header_->gauge_generate, host_value] { r(host_value); });
}
void Gauge::draw() {
    host_.record(TraceKind::routine, "gauge_draw", {});
    host_.call_module(module_, {CallKind::gauge_draw, this}, [r = header_->gauge_draw] { r(); });
}
void Gauge::kill() {
    host_.record(TraceKind::routine, "gauge_kill", {});
    host_.call_module(module_, {CallKind::gauge_kill, this}, [r = header_->gauge_kill] { r(); });
}

// ---------------------------------------------------------------------------
// Element services.
// ---------------------------------------------------------------------------
Gauge* PanelHost::gauge_of_root(ElementHeader* root, const char* service) {
    Module* module = calling_module();
    if (module) {
        for (auto& gauge : module->gauges())
            if (gauge->root() == root) return gauge.get();
    }
    fail((module ? module->file_name() : std::string("?")) + ": " + service + " was given " + hex(address_of(root)) +
         ", which is not the root element of a checked gauge of the module; the call was ignored");
    return nullptr;
}

Gauge* PanelHost::gauge_of_header(GaugeHeader* header, const char* service) {
    Module* module = calling_module();
    if (module) {
        for (auto& gauge : module->gauges())
            if (gauge->header() == header) return gauge.get();
    }
    fail((module ? module->file_name() : std::string("?")) + ": " + service + " was given " +
         hex(address_of(header)) + ", which is not a GaugeHeader of the module; the call was ignored");
    return nullptr;
}

void PanelHost::query_elements(ElementHeader* root) {
    record(TraceKind::service, "query_elements", {word_of(root)});
    gauge_of_root(root, "query_elements");
}

void PanelHost::install_elements(ElementHeader* root, std::uint32_t host_value) {
    record(TraceKind::service, "install_elements", {word_of(root), host_value});
    Gauge* gauge = gauge_of_root(root, "install_elements");
    if (!gauge) return;
    for (auto& state : gauge->elements_) {
        ElementHeader& element = *state.record;
        state.pictures.clear();
        std::uint32_t count = 0;
        if (state.kind == element_static_image || state.kind == element_needle) count = 1;
        if (state.kind == element_icon) count = reinterpret_cast<IconElement&>(element).picture_count;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string error;
            auto image = load_bitmap(gauge->module().handle(), element.resource_id + icon_picture_step * i, error);
            if (!image) {
                fail(gauge->module().file_name() + ": " + element_kind_name(state.kind) + " " + error);
                state.pictures.push_back(std::make_unique<ImageRecord>());
            } else {
                state.pictures.push_back(std::make_unique<ImageRecord>(std::move(*image)));
            }
        }
        if (state.kind == element_static_image)
            reinterpret_cast<StaticImageElement&>(element).image_slots[0] = word_of(state.pictures[0].get());
        if (state.kind == element_string) {
            auto& text = reinterpret_cast<StringElement&>(element);
            // Room for max_chars and the zero, then a guard that shows an
            // overrun.
            state.text_buffer.assign(text.max_chars + 1 + 16, '\xCD');
            std::fill_n(state.text_buffer.begin(), text.max_chars + 1, '\0');
            text.text = state.text_buffer.data();
        }
        state.shown = true;
    }
    gauge->installed_ = true;
}

void PanelHost::refresh_element(Gauge& gauge, ElementState& state) {
    Module& module = gauge.module();
    int index = static_cast<int>(&state - gauge.elements_.data());
    // Without a callback the element shows `fallback()`. It is read only
    // then: a word variable's value read as a double is a denormal, which
    // costs the x87 unit a slow assist.
    auto call_value = [&](ValueCallback callback, ModuleVar& var, auto fallback) -> double {
        if (!callback) return fallback();
        double result = 0.0;
        if (call_module(module, {CallKind::value_callback, &gauge, index}, [&] { result = callback(&var); }))
            record_lazily(TraceKind::callback, "value_callback", {word_of(state.record), word_of(&var)},
                          [&] { return number_text(result); });
        else
            result = fallback();
        return result;
    };
    auto refresh = [&](ModuleVar& var) {
        if (var.token != token_none) variables_.refresh(var);
    };
    switch (state.kind) {
        case element_needle: {
            auto& needle = reinterpret_cast<NeedleElement&>(*state.record);
            refresh(needle.source);
            state.value = call_value(needle.value_callback, needle.source, [&] { return needle.source.value.number; });
            state.needle_angle = needle_direction(needle, state.value);
            break;
        }
        case element_icon: {
            auto& icon = reinterpret_cast<IconElement&>(*state.record);
            refresh(icon.source);
            state.value = call_value(icon.value_callback, icon.source, [&] { return icon.source.value.number; });
            // Values outside the pictures there are show the nearest one.
            double last = icon.picture_count ? icon.picture_count - 1.0 : 0.0;
            double index = std::isnan(state.value) ? 0.0 : std::fmin(std::fmax(state.value, 0.0), last);
            state.picture = static_cast<int>(index);
            break;
        }
        case element_string: {
            auto& text = reinterpret_cast<StringElement&>(*state.record);
            for (int i = 0; i < 3; ++i) {
                refresh(text.sources[i]);
                if (text.source_callbacks[i])
                    text.saved_values[i] = call_value(text.source_callbacks[i], text.sources[i], [] { return 0.0; });
            }
            state.value = text.saved_values[0];
            if (!text.string_callback || !text.text) break;
            StringCallback callback = text.string_callback;
            double argument = text.saved_values[0];
            double result = 0.0;
            std::size_t room = text.max_chars + 1;
            const char* buffer = state.text_buffer.data();
            auto overran = [&] {
                for (std::size_t i = room; i < state.text_buffer.size(); ++i)
                    if (buffer[i] != '\xCD') return true;
                return false;
            };
            if (!call_module(module, {CallKind::string_callback, &gauge, index}, [&] {
                    result = callback(argument);
                    // Past its buffer the callback may have written over the
                    // heap. In a gauge process that ends the process here,
                    // inside the call, so that the report names this callback.
                    if (flight_ && overran() && !heaps_intact()) {
                        EXCEPTION_RECORD corrupt{};
                        corrupt.ExceptionCode = status_heap_corruption;
                        corrupt.ExceptionAddress = reinterpret_cast<void*>(callback);
                        note_exception(corrupt);
                        TerminateProcess(GetCurrentProcess(), status_heap_corruption);
                    }
                }))
                break;
            state.text.assign(buffer, strnlen(buffer, room));
            if (state.text.size() == room) state.text.resize(text.max_chars);
            bool overrun = overran();
            record_lazily(TraceKind::callback, "string_callback", {word_of(state.record)},
                          [&] { return number_text(argument) + " -> \"" + state.text + "\""; });
            if (overrun)
                fail(module.file_name() + ": the string callback of " + element_kind_name(state.kind) +
                     " at " + hex(address_of(state.record)) + " wrote past its max_chars + 1 bytes");
            if (!(result == argument) && !(std::isnan(result) && std::isnan(argument)))
                record_lazily(TraceKind::callback, "string_callback_result", {word_of(state.record)},
                              [&] { return number_text(result); });
            break;
        }
        default: break;
    }
}

void PanelHost::refresh_elements(Gauge& gauge) {
    if (!gauge.installed_) {
        fail(gauge.module().file_name() + ": the elements of " + gauge.name() + " were used before install_elements");
        return;
    }
    for (auto& state : gauge.elements_) refresh_element(gauge, state);
}

void PanelHost::initialize_elements(ElementHeader* root) {
    record(TraceKind::service, "initialize_elements", {word_of(root)});
    if (Gauge* gauge = gauge_of_root(root, "initialize_elements")) refresh_elements(*gauge);
}

void PanelHost::update_elements(ElementHeader* root) {
    record(TraceKind::service, "update_elements", {word_of(root)});
    if (Gauge* gauge = gauge_of_root(root, "update_elements")) refresh_elements(*gauge);
}

void PanelHost::generate_elements(ElementHeader* root, std::uint32_t host_value) {
    record(TraceKind::service, "generate_elements", {word_of(root), host_value});
    gauge_of_root(root, "generate_elements");
}

void PanelHost::plot_elements(ElementHeader* root) {
    record(TraceKind::service, "plot_elements", {word_of(root)});
    Gauge* gauge = gauge_of_root(root, "plot_elements");
    if (!gauge) return;
    // An element is drawn when neither it nor an element above it is hidden.
    for (auto& state : gauge->elements_) {
        bool parent_shown = state.parent < 0 || gauge->elements_[state.parent].shown;
        state.shown = parent_shown && !(state.record->image_flags & image_flag_hidden);
    }
}

void PanelHost::kill_elements(ElementHeader* root) {
    record(TraceKind::service, "kill_elements", {word_of(root)});
    Gauge* gauge = gauge_of_root(root, "kill_elements");
    if (!gauge) return;
    for (auto& state : gauge->elements_) {
        if (state.kind == element_static_image)
            reinterpret_cast<StaticImageElement*>(state.record)->image_slots[0] = 0;
        if (state.kind == element_string) reinterpret_cast<StringElement*>(state.record)->text = nullptr;
        state.pictures.clear();
        state.text_buffer.clear();
    }
    gauge->installed_ = false;
}

// ---------------------------------------------------------------------------
// Mouse-area services.
// ---------------------------------------------------------------------------
void PanelHost::install_mouse_rects(MouseRect* list, GaugeHeader* header, std::uint32_t background_image) {
    record(TraceKind::service, "install_mouse_rects", {word_of(list), word_of(header), background_image});
    Gauge* gauge = gauge_of_header(header, "install_mouse_rects");
    if (!gauge) return;
    auto& root = reinterpret_cast<StaticImageElement&>(*gauge->root());
    if (background_image != root.image_slots[0] + 4)
        fail(gauge->module().file_name() + ": install_mouse_rects was given the background image " +
             hex(background_image) + ", not the address in its first image slot plus 4 (" +
             hex(root.image_slots[0] + 4) + ")");
    Defects defects;
    std::size_t count = check_mouse_list(gauge->module().image(), gauge->module().file_name(), address_of(list), defects);
    for (const auto& defect : defects) fail(defect.text());
    if (!count) return;
    gauge->mouse_list_ = list;
    gauge->mouse_records_ = count;
}

void PanelHost::register_mouse_rects(MouseRect* list, GaugeHeader* header) {
    record(TraceKind::service, "register_mouse_rects", {word_of(list), word_of(header)});
    Gauge* gauge = gauge_of_header(header, "register_mouse_rects");
    if (!gauge) return;
    if (gauge->mouse_list_ != list) {
        fail(gauge->module().file_name() + ": register_mouse_rects was given " + hex(address_of(list)) +
             ", not the installed mouse list");
        return;
    }
    gauge->mouse_registered_ = true;
}

void PanelHost::unregister_mouse_rects(MouseRect* list, GaugeHeader* header) {
    record(TraceKind::service, "unregister_mouse_rects", {word_of(list), word_of(header)});
    Gauge* gauge = gauge_of_header(header, "unregister_mouse_rects");
    if (!gauge) return;
    if (gauge->mouse_list_ != list) {
        fail(gauge->module().file_name() + ": unregister_mouse_rects was given " + hex(address_of(list)) +
             ", not the installed mouse list");
        return;
    }
    gauge->mouse_registered_ = false;
}

bool PanelHost::click(Gauge& gauge, int x, int y) {
    if (!gauge.mouse_registered_ || !gauge.mouse_list_) return false;
    for (std::size_t i = 0; i < gauge.mouse_records_; ++i) {
        const MouseRect& rect = gauge.mouse_list_[i];
        if (rect.rect_kind != mouse_area) continue;
        if (x < rect.area_x || y < rect.area_y || x >= rect.area_x + rect.area_width ||
            y >= rect.area_y + rect.area_height)
            continue;
        record(TraceKind::routine, "click", {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                             static_cast<std::uint32_t>(i)});
        if (rect.handler) {
            MouseHandler handler = rect.handler;
            std::uint32_t point = static_cast<std::uint32_t>(y) << 16 | (static_cast<std::uint32_t>(x) & 0xFFFF);
            std::uint32_t flags = rect.mouse_flags;
            std::uint32_t result = 0;
            if (call_module(gauge.module(), {CallKind::mouse_handler, &gauge, -1, static_cast<int>(i)}, [&] { result = handler(point, flags); }))
                record(TraceKind::callback, "mouse_handler", {word_of(reinterpret_cast<void*>(handler)), point, flags},
                       std::to_string(result));
        }
        if (rect.event_id) {
            record(TraceKind::service, "area_key_event", {rect.event_id, 0});
            simulation_.key_event(rect.event_id, 0);
            record(TraceKind::key_event, "key_event", {rect.event_id, 0});
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Key events and module-level variables.
// ---------------------------------------------------------------------------
void PanelHost::send_key_event(std::uint32_t event_id, std::uint32_t value) {
    record(TraceKind::service, "send_key_event", {event_id, value});
    std::optional<std::uint32_t> sets = Simulation::variable_set_by(event_id);
    Variable old = sets ? variables_.get(*sets) : Variable{};
    simulation_.key_event(event_id, value);
    record(TraceKind::key_event, "key_event", {event_id, value});
    if (sets) {
        Variable now = variables_.get(*sets);
        if (now.word != old.word) record(TraceKind::variable, "variable", {*sets, now.word});
    }
}

void PanelHost::init_module_var(ModuleVar* var) {
    record(TraceKind::service, "init_module_var",
           {word_of(var), calling_module() && calling_module()->image().writable(var, sizeof(ModuleVar)) ? var->token : 0});
    Module* module = calling_module();
    if (!module || !module->image().writable(var, sizeof(ModuleVar))) {
        fail((module ? module->file_name() : std::string("?")) + ": init_module_var was given " +
             hex(address_of(var)) + ", which is not a ModuleVar in writable memory of the module image");
        return;
    }
    bound_vars_[var] = var->token;
    variables_.refresh(*var);
}

void PanelHost::read_module_var(ModuleVar* var) {
    Module* module = calling_module();
    bool inside = module && module->image().writable(var, sizeof(ModuleVar));
    record(TraceKind::service, "read_module_var", {word_of(var), inside ? var->token : 0});
    if (!inside) {
        fail((module ? module->file_name() : std::string("?")) + ": read_module_var was given " +
             hex(address_of(var)) + ", which is not a ModuleVar in writable memory of the module image");
        return;
    }
    if (!bound_vars_.count(var))
        fail(module->file_name() + ": read_module_var on the variable of token " + hex(var->token) +
             " before init_module_var bound it");
    variables_.refresh(*var);
}

// ---------------------------------------------------------------------------
// Needle geometry.
// ---------------------------------------------------------------------------
double direction_from(double px, double py, double x, double y) {
    double degrees = std::atan2(x - px, py - y) * 180.0 / 3.14159265358979323846;
    return degrees < 0 ? degrees + 360.0 : degrees;
}

double needle_direction(const NeedleElement& needle, double value) {
    const NonlinearityPoint* scale = needle.scale;
    std::uint32_t count = needle.scale_count;
    double px = needle.header.position_x, py = needle.header.position_y;
    auto angle = [&](std::uint32_t i) { return direction_from(px, py, scale[i].point_x, scale[i].point_y); };
    if (count == 0) return 0.0;
    if (std::isnan(value) || value <= scale[0].scale_value) return angle(0);
    for (std::uint32_t i = 1; i < count; ++i) {
        if (value > scale[i].scale_value) continue;
        double from = angle(i - 1), to = angle(i);
        // The shorter way round between neighbouring marks.
        double step = std::remainder(to - from, 360.0);
        double share = (value - scale[i - 1].scale_value) / (scale[i].scale_value - scale[i - 1].scale_value);
        double result = std::fmod(from + step * share + 360.0, 360.0);
        return result;
    }
    return angle(count - 1);
}

}  // namespace host
