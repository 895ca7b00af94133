// Heap allocations counted by the benchmark binary.
//
// The executable defines malloc, calloc, realloc and free itself (forwarding
// to glibc's __libc_* entry points) and exports them, so every allocation in
// the process goes through it: the benchmark's own code, libstdc++'s operator
// new, the string library, and the component modules loaded with dlopen (their
// malloc resolves to the executable's definition first). While counting is on,
// each call of malloc, calloc or realloc counts as one allocation.
#pragma once

#include <cstdint>

namespace vorn_bench {

// Starts counting on this thread from zero.
void allocationsStart();
// Stops counting and returns the allocations counted since the start.
std::uint64_t allocationsStop();

}  // namespace vorn_bench
