/*
 * Turns a fault's raw numbers into words for reports. code_place names the loaded module holding
 * an address and the offset into it. exception_meaning maps a known exception code to a phrase,
 * adding the access kind and target address for access violations. exception_text puts the hex
 * code before that phrase, or prints the code alone when the code has none.
 */
#include "exception_text.h"

#include <windows.h>

#include <filesystem>

#include "defect.h"
#include "module_image.h"

namespace host {

std::string code_place(std::uintptr_t address) {
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    // (Asked about NULL, Windows answers with the program itself.)
    if (address && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      reinterpret_cast<LPCWSTR>(address), &module) &&
        ModuleImage(module).contains(address) && GetModuleFileNameW(module, path, MAX_PATH)) {
        std::string name = std::filesystem::path(path).filename().string();
        // The offset is measured from the module's base: a module at 0x10000000 and an address
        // 0x10001234 give the file name, "+", and the hex of 0x1234.
        return name + "+" + hex(address - reinterpret_cast<std::uintptr_t>(module));
    }
    return hex(address);
}

std::string exception_meaning(std::uint32_t code, std::uint32_t access, std::uint32_t target, bool has_access) {
    const char* meaning = nullptr;
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: meaning = "access violation"; break;
        case EXCEPTION_STACK_OVERFLOW: meaning = "stack overflow"; break;
        case EXCEPTION_ILLEGAL_INSTRUCTION: meaning = "illegal instruction"; break;
        case EXCEPTION_PRIV_INSTRUCTION: meaning = "privileged instruction"; break;
        case EXCEPTION_INT_DIVIDE_BY_ZERO: meaning = "integer division by zero"; break;
        case EXCEPTION_INT_OVERFLOW: meaning = "integer overflow"; break;
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: meaning = "x87 division by zero"; break;
        case EXCEPTION_FLT_INVALID_OPERATION: meaning = "x87 invalid operation"; break;
        case EXCEPTION_FLT_OVERFLOW: meaning = "x87 overflow"; break;
        case EXCEPTION_FLT_UNDERFLOW: meaning = "x87 underflow"; break;
        case EXCEPTION_FLT_STACK_CHECK: meaning = "x87 stack fault"; break;
        case EXCEPTION_FLT_INEXACT_RESULT: meaning = "x87 inexact result"; break;
        case EXCEPTION_FLT_DENORMAL_OPERAND: meaning = "x87 denormal operand"; break;
        case EXCEPTION_DATATYPE_MISALIGNMENT: meaning = "misaligned data"; break;
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: meaning = "array bounds exceeded"; break;
        case 0xC0000374: meaning = "heap corruption"; break;
        default: break;
    }
    // An unknown code gives an empty string, which exception_text takes as the cue to print the
    // code alone.
    if (!meaning) return {};
    std::string text = meaning;
    // Access 1 is a write and 8 an execute; any other value, 0 included, is reported as a read.
    if (code == EXCEPTION_ACCESS_VIOLATION && has_access)
        text += std::string(access == 1 ? " writing " : access == 8 ? " executing " : " reading ") + hex(target);
    return text;
}

std::string exception_text(std::uint32_t code, std::uint32_t access, std::uint32_t target, bool has_access) {
    std::string meaning = exception_meaning(code, access, target, has_access);
    return meaning.empty() ? hex(code) : hex(code) + " (" + meaning + ")";
}

}  // namespace host
