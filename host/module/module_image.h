// A loaded module's image: where it lies in memory and reads that stay
// inside it. Nothing a module declares is dereferenced before its range has
// been checked here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace host {

class ModuleImage {
public:
    ModuleImage() = default;
    explicit ModuleImage(HMODULE module);

    std::uintptr_t base() const { return base_; }
    std::uint32_t size() const { return size_; }
    HMODULE handle() const { return module_; }

    // True when [address, address + length) lies inside the image.
    bool contains(std::uintptr_t address, std::size_t length = 1) const {
        if (address < base_) return false;
        std::uintptr_t offset = address - base_;
        return offset <= size_ && length <= size_ - offset;
    }
    bool contains(const void* address, std::size_t length = 1) const {
        return contains(reinterpret_cast<std::uintptr_t>(address), length);
    }

    // True when [address, address + length) lies inside the image, in pages
    // that Windows mapped readable, writable or executable. A module's
    // section table decides these: records in pages the host cannot read or
    // write are refused, like records outside the image.
    bool readable(std::uintptr_t address, std::size_t length = 1) const { return has(address, length, readable_pages); }
    bool writable(std::uintptr_t address, std::size_t length = 1) const { return has(address, length, writable_pages); }
    bool executable(std::uintptr_t address, std::size_t length = 1) const {
        return has(address, length, executable_pages);
    }
    bool writable(const void* address, std::size_t length = 1) const {
        return writable(reinterpret_cast<std::uintptr_t>(address), length);
    }

    template <typename T>
    std::optional<T> read(std::uintptr_t address) const {
        if (!readable(address, sizeof(T))) return std::nullopt;
        T value;
        std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof(T));
        return value;
    }

    // A zero-terminated string of at most max_length characters, all of them
    // printable, lying inside the image.
    std::optional<std::string> read_string(std::uintptr_t address, std::size_t max_length) const;

private:
    static constexpr DWORD readable_pages = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    static constexpr DWORD writable_pages =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    static constexpr DWORD executable_pages =
        PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    bool has(std::uintptr_t address, std::size_t length, DWORD protections) const;

    // The image's pages as Windows mapped them, read once when the module
    // is loaded: [begin, end) and the protection.
    struct Pages {
        std::uintptr_t begin, end;
        DWORD protection;
    };
    std::vector<Pages> pages_;
    HMODULE module_ = nullptr;
    std::uintptr_t base_ = 0;
    std::uint32_t size_ = 0;
};

}  // namespace host
