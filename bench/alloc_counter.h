// Heap allocations counted by the benchmark binary.
//
// The executable defines malloc, calloc, realloc and free itself (forwarding
// to glibc's __libc_* entry points) and exports them, so every allocation in
// the process goes through it: the benchmark's own code, libstdc++'s operator
// new, the string library, and the component modules loaded with dlopen (their
// malloc resolves to the executable's definition first). While counting is on,
// each call of malloc, calloc or realloc counts as one allocation, and the
// bytes the blocks hold are followed to their peak.
#pragma once

#include <cstdint>

namespace vorn_bench {

// Starts counting on this thread from zero.
void allocationsStart();
// Stops counting and returns the allocations counted since the start.
std::uint64_t allocationsStop();
// The most heap bytes held at once, counted from the start (usable sizes of
// the blocks allocated since the start, less those of such blocks freed), as
// of the last stop.
std::uint64_t peakBytes();

}  // namespace vorn_bench
