// Checks of the Windows test host: each prints one line, "ok" or "FAIL" with
// what was expected and what came, and is counted for the closing summary.
// Plain C runtime: the host runs where no C++ runtime exists.
#pragma once

#include <stdint.h>

namespace vorn_win_test {

// Records a check named name (NUL-terminated texts, owned by the caller).
// Returns passed.
bool check(bool passed, const char* name);
// Compares two texts (either may be null, which only equals null).
bool checkText(const char* got, const char* expected, const char* name);
bool checkNumber(uint32_t got, uint32_t expected, const char* name);

// A prefix printed before each check name ("road typical, step 3: "); copied.
void checkScope(const char* scope);

int checksPassed();
int checksFailed();

}  // namespace vorn_win_test
