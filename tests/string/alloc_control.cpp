// Replaces malloc and realloc in the test process (glibc lets a program
// interpose them) and forwards to glibc's own allocator.
#include "alloc_control.h"

#include <stddef.h>
#include <stdlib.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define VORN_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORN_TEST_SANITIZED 1
#endif

#if defined(__GLIBC__) && defined(__linux__) && !defined(VORN_TEST_SANITIZED)
#define VORN_TEST_INTERPOSE 1
#endif

namespace {

enum class Mode { off, counting, failOne, failFrom };

// The tests run on one thread; the figures are only touched while armed.
volatile Mode mode = Mode::off;
long armedCalls = 0;
long target = 0;
bool anyRefused = false;

void arm(Mode m, long t) {
    armedCalls = 0;
    target = t;
    anyRefused = false;
    mode = m;
}

}  // namespace

#if defined(VORN_TEST_INTERPOSE)
namespace {

// Accounts for one allocation; true when it must fail.
bool refuse() {
    if (mode == Mode::off) return false;
    const long call = armedCalls++;
    bool fail = false;
    if (mode == Mode::failOne) fail = call == target;
    if (mode == Mode::failFrom) fail = call >= target;
    if (fail) anyRefused = true;
    return fail;
}

}  // namespace

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

// Exported from the program (it is built with hidden visibility), so the
// string library's calls reach these.
extern "C" __attribute__((visibility("default"))) void* malloc(size_t size) noexcept {
    if (refuse()) return nullptr;
    return __libc_malloc(size);
}

extern "C" __attribute__((visibility("default"))) void* realloc(void* block, size_t size) noexcept {
    if (refuse()) return nullptr;
    return __libc_realloc(block, size);
}
#endif

namespace alloc_control {

bool available() {
#if defined(VORN_TEST_INTERPOSE)
    return true;
#else
    return false;
#endif
}

void count() { arm(Mode::counting, 0); }
void failCall(long call) { arm(Mode::failOne, call); }
void failFrom(long successes) { arm(Mode::failFrom, successes); }
void disarm() { mode = Mode::off; }
long calls() { return armedCalls; }
bool refused() { return anyRefused; }

}  // namespace alloc_control
