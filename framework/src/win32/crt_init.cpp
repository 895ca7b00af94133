// The initializer tables of this binary and the loop that runs them
// (see crt_sections.h). Every binary links its own copy.
#include "crt_sections.h"

typedef void(__cdecl* pvfv)(void);
typedef int(__cdecl* pifv)(void);

#pragma section(".CRT$XIA", long, read)
#pragma section(".CRT$XIZ", long, read)
#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)

extern "C" {
__declspec(allocate(".CRT$XIA")) const pifv vorn_win32_xi_a = nullptr;
__declspec(allocate(".CRT$XIZ")) const pifv vorn_win32_xi_z = nullptr;
__declspec(allocate(".CRT$XCA")) const pvfv vorn_win32_xc_a = nullptr;
__declspec(allocate(".CRT$XCZ")) const pvfv vorn_win32_xc_z = nullptr;
}

bool vorn_win32_run_initializers() {
    // The linker may pad the sections with zeros: skip null entries.
    for (const pifv* p = &vorn_win32_xi_a + 1; p < &vorn_win32_xi_z; ++p) {
        if (*p != nullptr && (*p)() != 0) return false;
    }
    for (const pvfv* p = &vorn_win32_xc_a + 1; p < &vorn_win32_xc_z; ++p) {
        if (*p != nullptr) (*p)();
    }
    return true;
}
