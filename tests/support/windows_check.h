// The check harness of the Windows test programs (tests/dll_msvc_caller,
// built with clang-cl and the C runtime alone; tests/host_exe, built with
// MinGW-w64): no GoogleTest there. Each check prints one line, "ok" or
// "FAIL" with its name (after the scope, when one is set), and what was
// expected and what came when it failed; checks_summary() prints the closing
// "N passed, N failed" line. C runtime only.
#pragma once

#include <stdint.h>

namespace vorn_check {

// Records a check named name (a NUL-terminated text, owned by the caller).
// Returns passed.
bool check(bool passed, const char* name);
// Compares two texts (either may be null, which only equals null).
bool check_text(const char* got, const char* expected, const char* name);
bool check_number(uint64_t got, uint64_t expected, const char* name);

// A prefix printed before each check name ("lock.dll with a null host: ");
// copied, at most 255 bytes kept.
void check_scope(const char* scope);

int checks_passed();
int checks_failed();
// Prints the closing line; the exit status: 0 when every check passed (and
// there was one), else 1.
int checks_summary();

}  // namespace vorn_check
