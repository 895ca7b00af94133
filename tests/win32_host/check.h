// Checks of the Windows host-side test programs (MinGW, no GoogleTest): each
// prints "ok" or "FAIL" with what was expected and what came, and is counted
// for the closing "N passed, N failed" line.
#pragma once

#include <cstdint>
#include <string>

namespace vorn_win32_test {

bool check(bool passed, const std::string& name);
bool check_text(const std::string& got, const std::string& expected, const std::string& name);
bool check_number(uint64_t got, uint64_t expected, const std::string& name);

// Prints the summary line; the exit status: 0 when every check passed (and
// there was one), else 1.
int summary();

}  // namespace vorn_win32_test
