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
size_t malloc_usable_size(void* block);
}

namespace {
// Thread-local, so nothing another thread does is counted. Static TLS of the
// executable: reading it never allocates.
thread_local bool counting = false;
thread_local std::uint64_t allocations = 0;
// Bytes held by blocks allocated while counting, and their peak. A block
// allocated before the start and freed while counting is not subtracted:
// heldBytes never goes below what counting itself added.
thread_local std::int64_t heldBytes = 0;
thread_local std::int64_t peakHeld = 0;

void added(void* block) {
    if (block == nullptr)
        return;
    heldBytes += static_cast<std::int64_t>(malloc_usable_size(block));
    if (heldBytes > peakHeld)
        peakHeld = heldBytes;
}

void removed(void* block) {
    if (block == nullptr)
        return;
    heldBytes -= static_cast<std::int64_t>(malloc_usable_size(block));
    if (heldBytes < 0)
        heldBytes = 0;
}
}  // namespace

#define VORN_BENCH_EXPORT __attribute__((visibility("default")))

extern "C" {

VORN_BENCH_EXPORT void* malloc(size_t size) noexcept {
    void* block = __libc_malloc(size);
    if (counting) {
        ++allocations;
        added(block);
    }
    return block;
}

VORN_BENCH_EXPORT void* calloc(size_t count, size_t size) noexcept {
    void* block = __libc_calloc(count, size);
    if (counting) {
        ++allocations;
        added(block);
    }
    return block;
}

VORN_BENCH_EXPORT void* realloc(void* block, size_t size) noexcept {
    if (!counting)
        return __libc_realloc(block, size);
    ++allocations;
    removed(block);
    void* moved = __libc_realloc(block, size);
    added(moved != nullptr || size == 0 ? moved : block);
    return moved;
}

VORN_BENCH_EXPORT void free(void* block) noexcept {
    if (counting)
        removed(block);
    __libc_free(block);
}

}  // extern "C"

namespace vorn_bench {

void allocationsStart() {
    allocations = 0;
    heldBytes = 0;
    peakHeld = 0;
    counting = true;
}

std::uint64_t allocationsStop() {
    counting = false;
    return allocations;
}

std::uint64_t peakBytes() {
    return static_cast<std::uint64_t>(peakHeld);
}

}  // namespace vorn_bench
