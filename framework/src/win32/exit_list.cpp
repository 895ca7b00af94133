// atexit for binaries built without the MSVC runtime. The compiler registers
// the destructor of each static object here; the DLL startup runs the list on
// unload, the program startup after main.
#include "exit_list.h"

#include <stdlib.h>

namespace {
typedef void(__cdecl* exit_function)(void);
exit_function* entries = nullptr;  // C heap, owned here
int count = 0;
int capacity = 0;
}  // namespace

// Registers f; nonzero when memory ran out (f is then not run).
extern "C" int __cdecl atexit(exit_function f) {
    if (count == capacity) {
        const int wanted = capacity == 0 ? 16 : capacity * 2;
        void* grown = realloc(entries, static_cast<size_t>(wanted) * sizeof(exit_function));
        if (grown == nullptr) return -1;
        entries = static_cast<exit_function*>(grown);
        capacity = wanted;
    }
    entries[count++] = f;
    return 0;
}

void vorn_win32_run_exit_list() {
    // A function may register another one while the list runs.
    while (count > 0) {
        exit_function f = entries[--count];
        f();
    }
    free(entries);
    entries = nullptr;
    capacity = 0;
}
