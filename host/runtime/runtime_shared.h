// What the runtime's own files share; no other room includes it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "panel_services.h"

namespace host {

inline std::uintptr_t address_of(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }
inline std::uint32_t word_of(const void* pointer) { return static_cast<std::uint32_t>(address_of(pointer)); }

// The x87 control word, read and written directly: the C runtime's
// _controlfp also reads and writes the SSE state, at many times the cost, on
// every module call.
constexpr std::uint16_t x87_precision_mask = 0x0300;
constexpr std::uint16_t x87_precision_53 = 0x0200;
inline std::uint16_t x87_control() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}
inline void set_x87_control(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }
inline void clear_x87_exceptions() { asm volatile("fnclex"); }

// The head of this thread's chain of exception frames, fs:[0].
inline void* exception_chain() {
    void* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}
inline void set_exception_chain(void* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

inline std::string number_text(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Fills the table with the host's service routines.
void fill_services(PanelServices& table);

// Whether an exception is a fault of module code that the guard stops.
bool is_fault(DWORD code);

// Whether every heap of the process is still whole.
bool heaps_intact();
constexpr DWORD status_heap_corruption = 0xC0000374;

// The guard: stops the module call in progress when its code faults.
LONG CALLBACK on_fault(EXCEPTION_POINTERS* info);

}  // namespace host
