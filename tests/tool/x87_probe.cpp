// Whether this machine raises an unmasked x87 exception: a division by zero
// with the zero-divide exception unmasked, done as a gauge's value callback
// does it (the quotient left on the x87 stack and stored by the caller).
// Real processors raise it at the store; qemu's emulation only at a later
// waiting x87 instruction, if one comes before the exception is cleared.
// Prints "raised 0x<code>" or "not raised".
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

volatile std::uint32_t opaque_zero = 0;

LONG CALLBACK on_fault(EXCEPTION_POINTERS* info) {
    std::printf("raised 0x%08lX\n", static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    std::fflush(stdout);
    ExitProcess(0);
}

__attribute__((noinline)) double divide(double numerator) {
    std::uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control &= static_cast<std::uint16_t>(~0x000D);
    __asm__ volatile("fldcw %0" : : "m"(control));
    volatile double zero = opaque_zero;
    return numerator / zero;
}

}  // namespace

int main() {
    AddVectoredExceptionHandler(1, on_fault);
    // The store of the quotient is where a real processor raises it. No
    // FWAIT here: the module's code has none either, and an emulator may
    // raise it only at one.
    volatile double quotient = divide(1.0);
    // Still pending, an emulator would raise it at the first waiting x87
    // instruction of what follows.
    __asm__ volatile("fnclex");
    (void)quotient;
    std::printf("not raised\n");
    return 0;
}
