// The process's allocation functions, counting on demand (see alloc_counter.h).
//
// No C++ header that declares malloc is included here: the definitions below
// are the declarations.
#include "alloc_counter.h"

#include <stddef.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {
// Thread-local, so nothing another thread does is counted. Static TLS of the
// executable: reading it never allocates.
thread_local bool counting = false;
thread_local std::uint64_t allocations = 0;
}  // namespace

#define VORN_BENCH_EXPORT __attribute__((visibility("default")))

extern "C" {

VORN_BENCH_EXPORT void* malloc(size_t size) noexcept {
    if (counting)
        ++allocations;
    return __libc_malloc(size);
}

VORN_BENCH_EXPORT void* calloc(size_t count, size_t size) noexcept {
    if (counting)
        ++allocations;
    return __libc_calloc(count, size);
}

VORN_BENCH_EXPORT void* realloc(void* block, size_t size) noexcept {
    if (counting)
        ++allocations;
    return __libc_realloc(block, size);
}

VORN_BENCH_EXPORT void free(void* block) noexcept {
    __libc_free(block);
}

}  // extern "C"

namespace vorn_bench {

void allocationsStart() {
    allocations = 0;
    counting = true;
}

std::uint64_t allocationsStop() {
    counting = false;
    return allocations;
}

}  // namespace vorn_bench
