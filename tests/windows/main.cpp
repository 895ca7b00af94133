// The Windows test host: loads the built modules as a 32-bit Windows panel host
// does and checks what they do, with nothing but the C runtime.
//
//   vorn_win_host [roads|version|debug]...   (no argument: all areas)
//
// Prints one line a check and a closing "N passed, N failed"; exits 1 when a
// check failed.
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "win_tests.h"

namespace {
struct area {
    const char* name;
    void (*run)();
};
const area areas[] = {
    {"roads", vorn_win_test::runLockRoads},
    {"version", vorn_win_test::runVersionFacts},
    {"debug", vorn_win_test::runDebugChannel},
};
}  // namespace

int main(int argc, char** argv) {
    for (const area& a : areas) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || strcmp(argv[i], a.name) == 0;
        if (wanted) a.run();
    }
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const area& a : areas) known = known || strcmp(argv[i], a.name) == 0;
        if (!known) vorn_win_test::check(false, argv[i]);  // an unknown area is a failure
    }
    const int failed = vorn_win_test::checksFailed();
    const int passed = vorn_win_test::checksPassed();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
