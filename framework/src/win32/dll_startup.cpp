// Startup of a DLL built without the MSVC runtime (the loader's entry point):
// on attach it runs the DLL's static initializers, on detach the functions
// registered with atexit (static destructors), latest first, as the runtime's
// own startup would. The C runtime itself is msvcrt.dll, which initializes
// itself.
#include <windows.h>

#include "crt_sections.h"
#include "exit_list.h"

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return vorn_win32_run_initializers() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        vorn_win32_run_exit_list();
        return TRUE;
    default:
        return TRUE;
    }
}
