// The slot of a loaded module's import address table that holds one
// function it imports: where the loader wrote the function's address, and
// where a replacement can be written so that the module's code, unchanged,
// calls it instead.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace host {

// The slot of `function` imported from `dll` (by name, or by `ordinal` when
// that is not 0), or nullptr when the module imports no such function.
inline DWORD* import_slot(HMODULE module, const char* dll, const char* function, WORD ordinal = 0) {
    auto base = reinterpret_cast<std::uint8_t*>(module);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory.VirtualAddress) return nullptr;
    for (auto descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         descriptor->Name; ++descriptor) {
        if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), dll) != 0) continue;
        DWORD names_rva = descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
        auto names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + names_rva);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            bool found = false;
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) {
                found = ordinal != 0 && IMAGE_ORDINAL32(names->u1.Ordinal) == ordinal;
            } else {
                auto by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                found = std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0;
            }
            if (found) return reinterpret_cast<DWORD*>(&slots->u1.Function);
        }
    }
    return nullptr;
}

// Writes `replacement` into the slot; returns what the slot held, or nullptr
// when there is no such slot or it cannot be written.
inline void* replace_import(DWORD* slot, void* replacement) {
    DWORD protection = 0;
    if (!slot || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return nullptr;
    void* previous = reinterpret_cast<void*>(static_cast<std::uintptr_t>(*slot));
    *slot = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(replacement));
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

}  // namespace host
