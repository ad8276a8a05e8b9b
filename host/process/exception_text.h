// What an exception was and where it happened, in words, for fault reports:
// the gauge process writes them into its errors, and panelhost into the
// report of a gauge process that died.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Where an address lies, as "module+0xOFFSET" (or the bare address).
std::string code_place(std::uintptr_t address);

// An exception code and what it means, e.g. "0xC0000005 (access violation
// reading 0x00000000)".
std::string exception_text(std::uint32_t code, std::uint32_t access, std::uint32_t target, bool has_access);
// The words alone: "access violation reading 0x00000000", or "" for a code
// the host does not know.
std::string exception_meaning(std::uint32_t code, std::uint32_t access, std::uint32_t target, bool has_access);

}  // namespace host
