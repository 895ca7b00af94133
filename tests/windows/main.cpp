// The Windows test host: loads the built modules as a 32-bit Windows panel host
// does and checks what they do, with nothing but the C runtime.
//
//   vorn_win_host [null_host|version|debug]... (no argument: all areas)
//   vorn_win_host play MODULE STEPS           plays compiled scenarios
//
// MODULE is a file beside the program or a path; STEPS a file that
// compile_scenarios.py made from scenario files.
//
// Prints one line a check and a closing "N passed, N failed"; exits 1 when a
// check failed.
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "scenario_player.h"
#include "win_tests.h"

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

int summary() {
    const int failed = vorn_win_test::checksFailed();
    const int passed = vorn_win_test::checksPassed();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "play") == 0) {
        if (argc != 4) {
            printf("usage: vorn_win_host play MODULE STEPS\n");
            return 2;
        }
        vorn_win_test::playScenarios(argv[2], argv[3]);
        return summary();
    }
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
    return summary();
}
