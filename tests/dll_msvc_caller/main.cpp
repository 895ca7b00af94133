// The MSVC-built caller: loads the built modules as a 32-bit Windows panel
// host built with Visual Studio does (the MSVC ABI on both sides) and checks
// what only such a caller shows, with nothing but the C runtime. The
// modules' scenarios are vorn-host's and vorn-host.exe's to play
// (tests/dll_under_wine, in the default build).
//
//   vorn_win_host [null_host|version|debug]... (no argument: all areas)
//   vorn_win_host load MODULE...              loads, creates and deletes each
//
// MODULE is a path.
//
// Prints one line a check and a closing "N passed, N failed"; exits 1 when a
// check failed.
#include <stdio.h>
#include <string.h>

#include "win_tests.h"
#include "windows_check.h"

namespace {
struct area {
    const char* name;
    void (*run)();
};
const area areas[] = {
    {"null_host", vorn_win_test::runNullHost},
    {"version", vorn_win_test::runVersionFacts},
    {"debug", vorn_win_test::runDebugChannel},
};
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "load") == 0) {
        if (argc < 3) {
            printf("usage: vorn_win_host load MODULE...\n");
            return 2;
        }
        for (int i = 2; i < argc; ++i) vorn_win_test::runLoad(argv[i]);
        return vorn_check::checks_summary();
    }
    for (const area& a : areas) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || strcmp(argv[i], a.name) == 0;
        if (wanted) a.run();
    }
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const area& a : areas) known = known || strcmp(argv[i], a.name) == 0;
        if (!known) vorn_check::check(false, argv[i]);  // an unknown area is a failure
    }
    return vorn_check::checks_summary();
}
