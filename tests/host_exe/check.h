// The Windows test programs' check harness (tests/support/windows_check.h)
// for these MinGW-built programs, with names and texts as std::string.
#pragma once

#include <cstdint>
#include <string>

#include "windows_check.h"

namespace vorn_win32_test {

inline bool check(bool passed, const std::string& name) { return vorn_check::check(passed, name.c_str()); }
inline bool check_text(const std::string& got, const std::string& expected, const std::string& name) {
    if (got != expected && std::string(got.c_str()) == std::string(expected.c_str())) {
        // The same up to a NUL inside one of them: the shared check sees no difference.
        return vorn_check::check(false, (name + " (the texts differ after a NUL: " + std::to_string(got.size()) +
                                         " bytes, expected " + std::to_string(expected.size()) + ")")
                                            .c_str());
    }
    return vorn_check::check_text(got.c_str(), expected.c_str(), name.c_str());
}
inline bool check_number(uint64_t got, uint64_t expected, const std::string& name) {
    return vorn_check::check_number(got, expected, name.c_str());
}
inline int summary() { return vorn_check::checks_summary(); }

}  // namespace vorn_win32_test
