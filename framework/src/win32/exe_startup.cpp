// Startup of a console program built without the MSVC runtime (the entry
// point): static initializers, the arguments from msvcrt.dll, main, the
// functions registered with atexit, then exit with main's result.
#include <stdlib.h>

#include "crt_sections.h"
#include "exit_list.h"

namespace {
struct startup_info {
    int newMode;
};
}  // namespace

// msvcrt.dll: the program's arguments and environment, parsed from its
// command line; the arrays belong to msvcrt.dll.
extern "C" int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expandWildcards,
                                     startup_info* info);

int main(int argc, char** argv);

extern "C" void __cdecl mainCRTStartup(void) {
    int argc = 0;
    char** argv = nullptr;
    char** env = nullptr;
    startup_info info = {0};
    if (!vorn_win32_run_initializers() || __getmainargs(&argc, &argv, &env, 0, &info) < 0) exit(255);
    const int result = main(argc, argv);
    vorn_win32_run_exit_list();
    exit(result);
}
