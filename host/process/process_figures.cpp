#include "process_figures.h"

#include <windows.h>
#include <psapi.h>

#include <cstring>

namespace host {

namespace {

bool readable(DWORD protect) {
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                      PAGE_EXECUTE_WRITECOPY);
}

// Wine keeps a process's GDI objects in a table of 65536 entries of 24
// bytes, named by the PEB's GdiSharedHandleTable (offset 0x94 on x86); an
// entry whose type byte (offset 14) is not 0 holds an object. Windows names
// a table of another layout there: the probe tells them apart.
constexpr std::size_t wine_gdi_entries = 0x10000;
constexpr std::size_t wine_gdi_entry_size = 24;
constexpr std::size_t wine_gdi_type_offset = 14;
constexpr std::size_t peb_gdi_table_offset = 0x94;

const std::uint8_t* wine_gdi_table() {
    const std::uint8_t* peb = nullptr;
    __asm__("movl %%fs:0x30, %0" : "=r"(peb));  // the thread's TEB names the PEB there on x86
    const std::uint8_t* table = nullptr;
    std::memcpy(&table, peb + peb_gdi_table_offset, sizeof table);
    if (!table) return nullptr;
    const std::uint8_t* end = table + wine_gdi_entries * wine_gdi_entry_size;
    for (const std::uint8_t* at = table; at < end;) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(at, &info, sizeof info) || info.State != MEM_COMMIT || !readable(info.Protect))
            return nullptr;
        at = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize;
    }
    return table;
}

std::int64_t count_table_entries(const std::uint8_t* table) {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < wine_gdi_entries; ++i)
        count += table[i * wine_gdi_entry_size + wine_gdi_type_offset] != 0;
    return count;
}

std::optional<std::int64_t> handle_count() {
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return std::nullopt;
    return count;
}

// Every handle value that names an open handle, from 4 up in steps of 4,
// until 1024 values in a row name none. Windows and Wine give out the
// lowest free value first, so the open handles lie close together.
std::optional<std::int64_t> scanned_handles() {
    std::int64_t count = 0;
    int missed = 0;
    for (std::uintptr_t value = 4; missed < 1024; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            missed = 0;
        } else {
            ++missed;
        }
    }
    return count;
}

std::optional<PROCESS_MEMORY_COUNTERS_EX> memory_counters() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return std::nullopt;
    return counters;
}

std::optional<std::int64_t> private_usage() {
    auto counters = memory_counters();
    if (!counters) return std::nullopt;
    return static_cast<std::int64_t>(counters->PrivateUsage);
}

std::optional<std::int64_t> pagefile_usage() {
    auto counters = memory_counters();
    if (!counters) return std::nullopt;
    return static_cast<std::int64_t>(counters->PagefileUsage);
}

// True when `count` shows 8 MiB committed and written.
template <typename Count>
bool counts_memory(Count count) {
    constexpr std::size_t probe = 8 << 20;
    auto before = count();
    void* block = VirtualAlloc(nullptr, probe, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!block) return false;
    std::memset(block, 1, probe);
    auto during = count();
    VirtualFree(block, 0, MEM_RELEASE);
    return before && during && *during - *before >= static_cast<std::int64_t>(probe * 7 / 8);
}

// True when `count` goes up by one while one object made by `make` lives,
// and back after `destroy`. Tried three times, in case something else in
// the process made or freed an object meanwhile.
template <typename Count, typename Make, typename Destroy>
bool counts_objects(Count count, Make make, Destroy destroy) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto before = count();
        auto object = make();
        auto during = count();
        destroy(object);
        auto after = count();
        if (before && during && after && *during == *before + 1 && *after == *before) return true;
    }
    return false;
}

}  // namespace

ProcessMeter::ProcessMeter() {
    auto make_brush = [] { return CreateSolidBrush(RGB(1, 2, 3)); };
    auto delete_brush = [](HBRUSH brush) { DeleteObject(brush); };
    if (counts_objects([this] { return count_gdi(GdiCounter::gui_resources); }, make_brush, delete_brush)) {
        gdi_ = GdiCounter::gui_resources;
        gdi_source_ = "GetGuiResources";
    } else if (counts_objects([this] { return count_gdi(GdiCounter::handle_table); }, make_brush, delete_brush)) {
        gdi_ = GdiCounter::handle_table;
        gdi_source_ = "GetGuiResources counts nothing here (Wine); counted in Wine's GDI handle table instead";
    } else {
        gdi_source_ = "not measured: GetGuiResources counts nothing here, and no GDI handle table was found";
    }

    auto make_event = [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); };
    auto close_event = [](HANDLE event) { CloseHandle(event); };
    if (counts_objects(handle_count, make_event, close_event)) {
        handles_ = handle_count;
        handle_source_ = "GetProcessHandleCount";
    } else if (counts_objects(scanned_handles, make_event, close_event)) {
        handles_ = scanned_handles;
        handle_source_ = "GetProcessHandleCount counts nothing here (Wine); open handle values counted instead";
    } else {
        handle_source_ = "not measured: neither GetProcessHandleCount nor the handle values count a new event";
    }

    if (counts_memory(private_usage)) {
        private_ = private_usage;
        private_source_ = "GetProcessMemoryInfo PrivateUsage";
    } else if (counts_memory(pagefile_usage)) {
        private_ = pagefile_usage;
        private_source_ =
            "PrivateUsage is 0 here (Wine); PagefileUsage instead (under Wine: the resident anonymous memory of the "
            "process)";
    } else {
        private_source_ = "not measured: neither PrivateUsage nor PagefileUsage shows 8 MiB committed and written";
    }
}

std::optional<std::int64_t> ProcessMeter::count_gdi(GdiCounter counter) const {
    switch (counter) {
        case GdiCounter::gui_resources: {
            DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
            if (count == 0) return std::nullopt;  // no process holds no GDI object: not counted
            return count;
        }
        case GdiCounter::handle_table: {
            const std::uint8_t* table = wine_gdi_table();
            if (!table) return std::nullopt;
            return count_table_entries(table);
        }
        default: return std::nullopt;
    }
}

const char* ProcessMeter::committed_source() { return "VirtualQuery: committed private pages of the address space"; }

ProcessFigures ProcessMeter::now() const {
    ProcessFigures figures;
    figures.gdi_objects = count_gdi(gdi_);
    if (handles_) figures.handles = handles_();
    if (private_) figures.private_bytes = private_();
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    auto at = static_cast<const std::uint8_t*>(system.lpMinimumApplicationAddress);
    auto end = static_cast<const std::uint8_t*>(system.lpMaximumApplicationAddress);
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(at, &info, sizeof info)) break;
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE)
            figures.committed_private_bytes += static_cast<std::int64_t>(info.RegionSize);
        at = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize;
    }
    return figures;
}

}  // namespace host
