/*
 * Records where a loaded module lies and how Windows mapped each of its pages, so the host's reads
 * from module-declared addresses stay within committed pages of the image that have the needed
 * protection. The constructor takes the image size from the PE headers and snapshots the page
 * regions once. has() walks that snapshot for the readable, writable and executable queries, and
 * read_string builds on checked one-character reads.
 */
#include "module_image.h"

namespace host {

ModuleImage::ModuleImage(HMODULE module) : module_(module), base_(reinterpret_cast<std::uintptr_t>(module)) {
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
    size_ = nt->OptionalHeader.SizeOfImage;
    for (std::uintptr_t at = base_; at < base_ + size_;) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info)) break;
        auto end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        // Reserved, free or guard pages are recorded as PAGE_NOACCESS, so no protection mask ever
        // matches them.
        DWORD protection = info.State == MEM_COMMIT && !(info.Protect & PAGE_GUARD) ? info.Protect : PAGE_NOACCESS;
        pages_.push_back({at, end, protection});
        at = end;
    }
}

bool ModuleImage::has(std::uintptr_t address, std::size_t length, DWORD protections) const {
    if (!contains(address, length)) return false;
    // A zero length still checks one byte, so an empty range at an unmapped address is refused.
    std::uintptr_t end = address + (length ? length : 1);
    for (const auto& pages : pages_) {
        if (pages.end <= address || pages.begin >= end) continue;
        if (!(pages.protection & protections)) return false;
        if (pages.begin <= address && pages.end >= end) return true;
        if (pages.begin > address) return false;  // a gap before this region
        // A range spanning several regions is accepted region by region: address moves to each
        // region's end until one region reaches past the range's end.
        address = pages.end;
    }
    return false;
}

std::optional<std::string> ModuleImage::read_string(std::uintptr_t address, std::size_t max_length) const {
    std::string text;
    // i runs to max_length inclusive so the terminator may follow max_length characters: with
    // max_length 3, "abc" then a zero byte is returned, and a fourth character gives nullopt.
    for (std::size_t i = 0; i <= max_length; ++i) {
        auto c = read<char>(address + i);
        if (!c) return std::nullopt;
        if (*c == '\0') return text;
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E) return std::nullopt;
        text += *c;
    }
    return std::nullopt;
}

}  // namespace host
