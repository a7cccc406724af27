// Seeds the stack protector's cookie from the system's random generator
// (RtlGenRandom) before any protected function runs. Left to itself, GCC's
// libssp seeds it through CryptAcquireContext, which loads a whole crypto
// provider: under Wine that cost every start of the engine about 10 ms and
// 3 MiB of working set. libssp keeps a cookie that is already set.
#include <windows.h>
#include <ntsecapi.h>

#include <cstdint>

// Defined by libssp (as a pointer, of the same size); its name is fixed.
extern "C" uintptr_t __stack_chk_guard;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// Priority 101 runs before libssp's own constructor. Not protected itself:
// it changes the cookie that its own epilogue would check.
__attribute__((constructor(101), no_stack_protector)) static void seed_stack_guard()
{
    // On failure the cookie stays 0 and libssp seeds it its own way.
    if (!RtlGenRandom(&__stack_chk_guard, sizeof __stack_chk_guard))
        __stack_chk_guard = 0;
}
