// The stand-in panel host: loads gauge modules, checks them, gives them its
// service table, drives their gauges and records every call.
//
// One host is active at a time: the service table is a table of plain
// routines, and they act on the active host. Every call into module code
// runs with the x87 unit at 53-bit precision, as under a Windows host, and
// inside a guard: a module that calls a service this host does not provide,
// or faults, is stopped and reported, and the host goes on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap.h"
#include "defect.h"
#include "exception_text.h"
#include "flight_recorder.h"
#include "module_check.h"
#include "module_image.h"
#include "panel_services.h"
#include "simulation.h"
#include "trace.h"
#include "variable_store.h"

namespace host {

class PanelHost;
class Module;
class Gauge;

// Which call into module code: the routine, and the gauge, element or mouse
// area it serves.
struct CallSite {
    CallKind kind;
    const Gauge* gauge = nullptr;
    int element = -1;  // tree index, for value and string callbacks
    int area = -1;     // index in the gauge's mouse list, for mouse handlers
};

// Memory lent to module code (a string callback's text buffer) comes from a
// heap of its own: a module that writes past it damages that heap, which
// the host checks after the call, and not the heap the host's own records
// are in.
HANDLE lent_heap();
template <class T>
struct LentAllocator {
    using value_type = T;
    LentAllocator() = default;
    template <class U>
    LentAllocator(const LentAllocator<U>&) {}
    T* allocate(std::size_t count) {
        void* memory = HeapAlloc(lent_heap(), 0, count * sizeof(T));
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) { HeapFree(lent_heap(), 0, memory); }
    friend bool operator==(const LentAllocator&, const LentAllocator&) { return true; }
};

// What the host keeps for one element between install and kill.
struct ElementState {
    ElementHeader* record = nullptr;
    std::uint32_t kind = 0;
    int parent = -1;
    std::vector<std::unique_ptr<ImageRecord>> pictures;  // icon: one per picture
    double value = 0.0;         // what the value callback (or the variable) gave
    int picture = 0;            // icons: the picture shown
    double needle_angle = 0.0;  // needles: degrees clockwise from straight up
    std::string text;           // strings: what the string callback wrote
    std::vector<char, LentAllocator<char>> text_buffer;
    bool shown = true;  // after the latest plot: drawn or hidden
};

// One gauge of a loaded module.
class Gauge {
public:
    Gauge(PanelHost& host, Module& module, const CheckedGauge& checked);

    const std::string& name() const { return name_; }
    GaugeHeader* header() const { return header_; }
    ElementHeader* root() const { return elements_.front().record; }
    Module& module() const { return module_; }

    // The gauge routines, called as the simulator calls them.
    void query();
    void install(std::uint32_t host_value);
    void initialize();
    void update();
    void generate(std::uint32_t host_value);
    void draw();
    void kill();

    bool installed() const { return installed_; }
    bool mouse_registered() const { return mouse_registered_; }
    MouseRect* mouse_list() const { return mouse_list_; }
    std::size_t mouse_records() const { return mouse_records_; }

    const std::vector<ElementState>& elements() const { return elements_; }
    const ElementState& element(const void* record) const;
    ElementState& element(const void* record);
    bool owns(const ElementHeader* record) const;

private:
    friend class PanelHost;
    PanelHost& host_;
    Module& module_;
    std::string name_;
    GaugeHeader* header_;
    std::vector<ElementState> elements_;  // tree order
    bool installed_ = false;
    MouseRect* mouse_list_ = nullptr;
    std::size_t mouse_records_ = 0;
    bool mouse_registered_ = false;
};

// One loaded and checked module.
class Module {
public:
    Module(PanelHost& host, HMODULE handle, std::string file_name, std::filesystem::path source,
           std::filesystem::path copy, const CheckedModule& checked);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& file_name() const { return file_name_; }
    // The file named by the user, and the private copy the host loaded, so
    // that the file can be rebuilt while the module is loaded.
    const std::filesystem::path& source() const { return source_; }
    const ModuleImage& image() const { return image_; }
    HMODULE handle() const { return image_.handle(); }
    ModuleLinkage* linkage() const { return linkage_; }
    ImportEntry* import_table() const { return import_table_; }

    std::vector<std::unique_ptr<Gauge>>& gauges() { return gauges_; }
    Gauge& gauge(std::size_t index = 0) { return *gauges_.at(index); }

    void module_start();
    void module_stop();

private:
    PanelHost& host_;
    ModuleImage image_;
    std::string file_name_;
    std::filesystem::path source_;
    std::filesystem::path copy_;  // empty when loaded in place
    ModuleLinkage* linkage_;
    ImportEntry* import_table_;
    std::vector<std::unique_ptr<Gauge>> gauges_;

public:
    std::uint32_t recorded_index = FlightRecord::no_module;  // in the flight record, if any
};

// A module that the host will not trust: every defect found.
class ModuleRejected : public std::runtime_error {
public:
    explicit ModuleRejected(Defects defects);
    const Defects& defects() const { return defects_; }

private:
    Defects defects_;
};

class PanelHost {
public:
    PanelHost();
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    static PanelHost* active() { return active_; }

    // In a gauge process: the shared record where every host of the process
    // notes its module calls, faults and last trace lines.
    static void attach_flight_record(FlightRecord* record) { flight_ = record; }
    static FlightRecord* flight_record() { return flight_; }

    // Called with every trace entry as it is recorded (trace prints them as
    // they come, so that a process that dies loses none of them).
    void set_trace_listener(std::function<void(const TraceEntry&)> listener) { listener_ = std::move(listener); }
    // Whether the entries are kept for trace() (the default). A host that
    // runs for long, like the live panel's, keeps none: the flight record
    // still has the last lines.
    void keep_trace(bool keep) { keep_trace_ = keep; }
    // Whether anyone reads whole entries, so that details are worth making.
    bool tracing() const { return keep_trace_ || listener_; }

    // Modules are loaded from private copies (the default), or from the file
    // itself where a caller has already loaded and changed it in memory.
    void load_in_place(bool in_place) { in_place_ = in_place; }

    // Loads a module and checks it; returns it, or throws ModuleRejected.
    // A file loaded already gives the module loaded, unless `again` asks for
    // a module of its own (a second placement of the same gauge).
    Module& load(const std::filesystem::path& path, bool again = false);
    // Makes the private copies in `folder` (created if need be), which its
    // owner removes, rather than in a folder of the host's own.
    void keep_copies_in(const std::filesystem::path& folder);
    // Loads and checks only: the defects found (none for a sound module).
    Defects check(const std::filesystem::path& path);

    VariableStore& variables() { return variables_; }
    Simulation& simulation() { return simulation_; }
    const std::vector<KeyEventRecord>& key_events() const { return simulation_.events(); }
    // The module variables bound with init_module_var, with their tokens.
    const std::map<ModuleVar*, std::uint32_t>& bound_variables() const { return bound_vars_; }

    const std::vector<TraceEntry>& trace() const { return trace_; }
    std::vector<TraceEntry> trace_of(TraceKind kind) const;
    void clear_trace() { trace_.clear(); }
    // Faults of modules seen while driving them (refused calls, caught faults).
    const std::vector<std::string>& errors() const { return errors_; }
    void clear_errors() { errors_.clear(); }

    // A click at (x, y) on the gauge: the first registered area that holds
    // the point takes it. False when no area does.
    bool click(Gauge& gauge, int x, int y);

    // The table the host writes into each module's ImportTable.
    PanelServices& services() { return services_; }

    // ---- services, as the table's routines call them ----
    void query_elements(ElementHeader* root);
    void install_elements(ElementHeader* root, std::uint32_t host_value);
    void initialize_elements(ElementHeader* root);
    void update_elements(ElementHeader* root);
    void generate_elements(ElementHeader* root, std::uint32_t host_value);
    void plot_elements(ElementHeader* root);
    void kill_elements(ElementHeader* root);
    void install_mouse_rects(MouseRect* list, GaugeHeader* header, std::uint32_t background_image);
    void register_mouse_rects(MouseRect* list, GaugeHeader* header);
    void unregister_mouse_rects(MouseRect* list, GaugeHeader* header);
    void send_key_event(std::uint32_t event_id, std::uint32_t value);
    void init_module_var(ModuleVar* var);
    void read_module_var(ModuleVar* var);
    void missing_service(std::uint32_t index);
    void stop_faulting_call(const EXCEPTION_RECORD& exception);

    // Runs module code under the guard. False when it was stopped.
    template <typename Call>
    bool call_module(Module& module, CallSite site, Call&& call);

    void record(TraceKind kind, const char* call, std::initializer_list<std::uint32_t> args, std::string detail = {});
    // The same, with the detail made by `make_detail` only when someone
    // reads whole entries (it formats numbers: too dear for every call).
    template <typename MakeDetail>
    void record_lazily(TraceKind kind, const char* call, std::initializer_list<std::uint32_t> args,
                       MakeDetail&& make_detail) {
        record(kind, call, args, tracing() ? std::string(make_detail()) : std::string());
    }
    void fail(const std::string& text);

private:
    struct CallFrame;
    bool run_guarded(Module& module, const CallSite& site, void (*thunk)(void*), void* context);
    std::string describe(const CallFrame& frame) const;
    void note_call_start(Module& module, const CallSite& site);
    void note_call_end();
    std::filesystem::path private_copy(const std::filesystem::path& path);
    void note_module(std::uint32_t index, HMODULE handle);
    Module* calling_module() const;
    Gauge* gauge_of_root(ElementHeader* root, const char* service);
    Gauge* gauge_of_header(GaugeHeader* header, const char* service);
    void refresh_elements(Gauge& gauge);
    void refresh_element(Gauge& gauge, ElementState& state);

    static PanelHost* active_;
    static FlightRecord* flight_;
    void* fault_handler_ = nullptr;
    std::function<void(const TraceEntry&)> listener_;
    std::filesystem::path copies_;  // this host's folder of module copies
    unsigned copy_count_ = 0;
    bool in_place_ = false;
    bool keep_trace_ = true;
    PanelServices services_{};
    VariableStore variables_;
    Simulation simulation_{variables_};
    std::vector<TraceEntry> trace_;
    std::vector<std::string> errors_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<CallFrame*> frames_;
    std::map<ModuleVar*, std::uint32_t> bound_vars_;
    bool own_copies_ = true;  // the copies' folder goes with the host
};

template <typename Call>
bool PanelHost::call_module(Module& module, CallSite site, Call&& call) {
    auto thunk = [](void* context) { (*static_cast<Call*>(context))(); };
    return run_guarded(module, site, thunk, &call);
}

// Notes a fault in the flight record, where there is one.
void note_exception(const EXCEPTION_RECORD& exception);

// Degrees clockwise from straight up of the point (x, y) seen from (px, py).
double direction_from(double px, double py, double x, double y);

// The needle direction for `value` on the scale, seen from the pivot:
// interpolated by angle between the two neighbouring points, held at the
// first and last point outside the table.
double needle_direction(const NeedleElement& needle, double value);

}  // namespace host
