// The host, its modules and their gauges: loading and checking a module,
// and the gauge routines called as the simulator calls them.
#include "panel_host.h"
#include "bounded_file.h"

#include <float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime_shared.h"

namespace host {

PanelHost* PanelHost::active_ = nullptr;
// Null unless attach_flight_record gave one; every write to it here checks first.
FlightRecord* PanelHost::flight_ = nullptr;

// ---------------------------------------------------------------------------
// Host, modules and gauges.
// ---------------------------------------------------------------------------
ModuleRejected::ModuleRejected(Defects defects)
    : std::runtime_error([&] {
          // The message is built from defects before defects_ is moved into, because the base
          // class is initialized first and the lambda reads the argument by reference.
          std::string text;
          for (const auto& defect : defects) text += defect.text() + "\n";
          return text;
      }()),
      defects_(std::move(defects)) {}

PanelHost::PanelHost() {
    if (active_) throw std::logic_error("only one PanelHost may be active at a time");
    active_ = this;
    fill_services(services_);
    // The handler goes first in the chain (argument 1), so on_fault sees faults in module code
    // before other handlers; the destructor removes it.
    fault_handler_ = AddVectoredExceptionHandler(1, on_fault);
}

PanelHost::~PanelHost() {
    // Modules go first: each one frees its library and removes its copy file, and Windows keeps a
    // loaded library's file locked, so removing the folder before would fail.
    modules_.clear();
    // A folder given by keep_copies_in belongs to its owner and is left.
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
    // The counter is shared by every host in the process, so hosts made in turn get different
    // folders: process 1234 gives 1234-1, then 1234-2.
    static unsigned hosts = 0;
    if (copies_.empty()) {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        copies_ = std::filesystem::path(temp) / "panelhost" /
                  (std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++hosts));
    }
    // Each copy gets its own numbered subfolder, so two loads of the same file name (load with
    // again) never overwrite a library that is still loaded.
    std::filesystem::path folder = copies_ / std::to_string(++copy_count_);
    std::filesystem::create_directories(folder);
    std::filesystem::path copy = folder / path.filename();
    // A device (/dev/zero) would be copied without end.
    if (auto why = unreadable(path, most_module_file_bytes); !why.empty())
        throw std::runtime_error(path.string() + ": cannot load it as a module: " + why);
    // Overwriting covers a subfolder left by an earlier host in a shared keep_copies_in folder,
    // since copy_count_ starts at 0 for each host.
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

void PanelHost::note_module(std::uint32_t index, HMODULE handle) {
    // Only slots that load_library claimed are filled; no_module and indexes past the count or
    // capacity are skipped.
    if (!flight_ || index >= flight_->module_count || index >= FlightRecord::module_capacity) return;
    ModuleImage image(handle);
    flight_->modules[index].base = static_cast<std::uint32_t>(image.base());
    flight_->modules[index].size = image.size();
}

namespace {

// Loads a module's copy. Loading runs the module's library entry, which is
// module code: the flight record names it while it runs, in a slot of its
// own from then on (`noted`), so that a process killed by the entry is
// reported under the module's name.
HMODULE load_library(const std::filesystem::path& copy, const std::string& file_name, FlightRecord* flight,
                     std::uint32_t& noted) {
    // noted stays no_module when there is no flight record or it is full; the library is still
    // loaded.
    noted = FlightRecord::no_module;
    if (flight && flight->module_count < FlightRecord::module_capacity) {
        noted = flight->module_count;
        RecordedModule& module = flight->modules[noted];
        // The slot is cleared so that base, size and gauge name left from an earlier module never
        // show under this one.
        std::memset(&module, 0, sizeof module);
        copy_text(module.file_name, sizeof module.file_name, file_name);
        flight->module_count = noted + 1;
        RecordedCall call{noted, static_cast<std::uint32_t>(CallKind::dll_entry), -1, -1, 0, GetTickCount()};
        // At depth 0 the entry is also the outermost call, so a process killed while loading is
        // reported under this module.
        if (flight->depth == 0) flight->outermost = call;
        flight->innermost = flight->last = call;
        flight->depth = flight->depth + 1;
    }
    // The error mode keeps Windows from showing dialogs for a missing file or a fault during
    // loading, and is restored right after.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    HMODULE handle = LoadLibraryW(copy.wstring().c_str());
    // The load's error is saved across SetErrorMode and restored last, because check and load read
    // GetLastError for the defect text after a null handle.
    DWORD error = GetLastError();
    SetErrorMode(previous);
    // Depth is undone once the entry returns, but the slot stays counted in module_count.
    if (noted != FlightRecord::no_module) flight->depth = flight->depth - 1;
    SetLastError(error);
    return handle;
}

}  // namespace

// Problems come back as defects instead of ModuleRejected, though private_copy can still throw for
// an unreadable file; the module is freed and never kept.
Defects PanelHost::check(const std::filesystem::path& path) {
    Defects defects;
    std::string file_name = path.filename().string();
    if (!std::filesystem::is_regular_file(path)) {
        defects.push_back({file_name, "file", "path", "no such file: " + path.string()});
        return defects;
    }
    std::uint32_t noted = FlightRecord::no_module;
    HMODULE handle = load_library(private_copy(path), file_name, flight_, noted);
    if (!handle) {
        defects.push_back({file_name, "file", "path",
                           "Windows could not load it as a library (error " + std::to_string(GetLastError()) + ")"});
        return defects;
    }
    note_module(noted, handle);
    ModuleImage image(handle);
    check_module(image, file_name, defects);
    // The copy stays in its subfolder until the host's copies folder is removed.
    FreeLibrary(handle);
    return defects;
}

void PanelHost::keep_copies_in(const std::filesystem::path& folder) {
    std::error_code ignored;
    // Errors are ignored here; private_copy's create_directories throws on the first copy if the
    // folder still cannot be made.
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
    // Without again, a file already loaded returns its module even when the file changed since.
    if (!again)
        for (auto& module : modules_)
            if (module->source() == source) return *module;
    std::filesystem::path copy = private_copy(path);
    std::uint32_t noted = FlightRecord::no_module;
    HMODULE handle = load_library(copy, file_name, flight_, noted);
    if (!handle)
        throw ModuleRejected({{file_name, "file", "path",
                               "Windows could not load it as a library (error " + std::to_string(GetLastError()) +
                                   ")"}});
    note_module(noted, handle);
    ModuleImage image(handle);
    Defects defects;
    CheckedModule checked = check_module(image, file_name, defects);
    // The library is freed before throwing, but its flight record slot stays.
    if (!defects.empty() || !checked.linkage || !checked.import_table) {
        FreeLibrary(handle);
        throw ModuleRejected(std::move(defects));
    }
    modules_.push_back(
        std::make_unique<Module>(*this, handle, file_name, source, in_place_ ? std::filesystem::path() : copy, checked));
    Module& module = *modules_.back();
    module.recorded_index = noted;
    // Only the first gauge's name is noted, and only when there is one, since gauge() uses at and
    // would throw out_of_range on an empty list.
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
    // Module code reaches the host's services through the first import entry.
    import_table_[0].import_pointer = &host.services();
    for (const auto& gauge : checked.gauges) gauges_.push_back(std::make_unique<Gauge>(host, *this, gauge));
}

Module::~Module() {
    // The entry is cleared before the library is freed, so the module's table never points at the
    // services after this.
    import_table_[0].import_pointer = nullptr;
    FreeLibrary(image_.handle());
    std::error_code ignored;
    // Only the file goes; its numbered subfolder stays until the host removes the whole folder.
    if (!copy_.empty()) std::filesystem::remove(copy_, ignored);
}

void Module::module_start() {
    // A module without a start routine gets no trace line and no call.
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

// Elements keep the checked order, so parent indexes into elements_ stay valid.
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

// A linear search: owns answers false for a stranger, where element throws out_of_range.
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
    // The non-const overload reuses the const lookup; casting the result back is valid because the
    // Gauge itself is non-const here.
    return const_cast<ElementState&>(static_cast<const Gauge&>(*this).element(record));
}

void Gauge::query() {
    // Each routine is traced before its call, so the trace shows it even when the guard stops it.
    host_.record(TraceKind::routine, "gauge_query", {});
    host_.call_module(module_, {CallKind::gauge_query, this}, [r = header_->gauge_query] { r(); });
}
void Gauge::install(std::uint32_t host_value) {
    host_.record(TraceKind::routine, "gauge_install", {host_value});
    // host_value is captured by value and passed unchanged to the module's install routine.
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

}  // namespace host
