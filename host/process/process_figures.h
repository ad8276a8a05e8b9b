// What this process holds: GDI objects, handles, private memory.
//
// Windows and Wine do not answer the same calls: Wine 8 gives 0 for
// GetGuiResources, GetProcessHandleCount and PrivateUsage whatever the
// process holds (its PagefileUsage is the Linux process's resident anonymous
// memory). So each counter is tried once
// with a probe (an object created and deleted, memory committed and
// released) and used only where the probe shows it counting; each figure
// says how it was counted, or that it could not be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

struct ProcessFigures {
    std::optional<std::int64_t> gdi_objects;
    std::optional<std::int64_t> handles;
    std::optional<std::int64_t> private_bytes;      // GetProcessMemoryInfo's PrivateUsage, or what stands for it
    std::int64_t committed_private_bytes = 0;       // committed private pages, by VirtualQuery
};

class ProcessMeter {
public:
    ProcessMeter();  // probes each counter

    ProcessFigures now() const;

    // How each figure is counted here, or why it is not.
    const std::string& gdi_source() const { return gdi_source_; }
    const std::string& handle_source() const { return handle_source_; }
    const std::string& private_source() const { return private_source_; }
    static const char* committed_source();

private:
    enum class GdiCounter { none, gui_resources, handle_table };
    std::optional<std::int64_t> count_gdi(GdiCounter counter) const;

    GdiCounter gdi_ = GdiCounter::none;
    std::optional<std::int64_t> (*handles_)() = nullptr;
    std::optional<std::int64_t> (*private_)() = nullptr;
    std::string gdi_source_, handle_source_, private_source_;
};

}  // namespace host
