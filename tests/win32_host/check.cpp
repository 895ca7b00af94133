/*
 * Both comparisons go through check(), which prints the verdict and counts it, and they add detail
 * lines only on failure; summary() turns the two shared counters into the exit status.
 */
#include "check.h"

#include <cstdio>

namespace vorn_win32_test {
namespace {
int passed = 0;
int failed = 0;

// Bytes of 0x80 and up, quotes and backslashes pass through unescaped; a tab becomes \x09.
std::string shown(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}
}  // namespace

bool check(bool ok, const std::string& name) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", name.c_str());
    // Flushed at once, so verdicts already printed survive a crash in a later check.
    std::fflush(stdout);
    ++(ok ? passed : failed);
    return ok;
}

bool check_text(const std::string& got, const std::string& expected, const std::string& name) {
    const bool ok = check(got == expected, name);
    if (!ok) std::printf("       expected %s\n       got      %s\n", shown(expected).c_str(), shown(got).c_str());
    return ok;
}

// Signed arguments convert to unsigned: a got of -1 is shown as 0xFFFFFFFFFFFFFFFF.
bool check_number(uint64_t got, uint64_t expected, const std::string& name) {
    const bool ok = check(got == expected, name);
    if (!ok) {
        std::printf("       expected %llu (0x%llX), got %llu (0x%llX)\n", static_cast<unsigned long long>(expected),
                    static_cast<unsigned long long>(expected), static_cast<unsigned long long>(got),
                    static_cast<unsigned long long>(got));
    }
    return ok;
}

int summary() {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}

}  // namespace vorn_win32_test
