/*
 * Counts the checks and prints their results. check() is the one place that counts and prints a
 * result line; the comparing checks decide equality, pass the outcome to it, and add the two
 * values after a failure, so a failed comparison still counts once. The counters and the scope are
 * shared by the whole program and are not locked.
 */
#include "windows_check.h"

#include <stdio.h>
#include <string.h>

namespace vorn_check {
namespace {
int passed = 0;
int failed = 0;
char scope[256] = "";

// Prints text with the line ends and other control characters made visible.
void print_visible(const char* text) {
    if (text == nullptr) {
        printf("(null)");
        return;
    }
    putchar('"');
    for (const char* p = text; *p != '\0'; ++p) {
        // Through unsigned char, bytes above 127 are printed as they are; as a negative char they
        // would pass the test for c < 32.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            printf("\\n");
        } else if (c < 32) {
            printf("\\x%02X", c);
        } else {
            putchar(c);
        }
    }
    putchar('"');
}

// n in hexadecimal, and in decimal when it fits 32 bits, "123 (0x7B)", into
// out (at least 48 bytes), without 64-bit division or printf's 64-bit
// conversions (neither is in every C runtime a Windows host has).
void format_number(uint64_t n, char* out) {
    char hex[20];
    int h = 0;
    // Digits come out lowest first and are reversed below; h == 0 lets zero still give one digit.
    for (uint64_t v = n; h == 0 || v != 0; v >>= 4) hex[h++] = "0123456789ABCDEF"[v & 15];
    char* p = out;
    if (n <= 0xFFFFFFFFu) {
        char decimal[12];
        int d = 0;
        for (uint32_t v = static_cast<uint32_t>(n); d == 0 || v != 0; v /= 10) decimal[d++] = static_cast<char>('0' + v % 10);
        while (d > 0) *p++ = decimal[--d];
        memcpy(p, " (", 2);
        p += 2;
    }
    memcpy(p, "0x", 2);
    p += 2;
    while (h > 0) *p++ = hex[--h];
    if (n <= 0xFFFFFFFFu) *p++ = ')';
    *p = '\0';
}
}  // namespace

void check_scope(const char* text) {
    const size_t n = strlen(text);
    // The last byte stays free for the terminator, so a 300-byte text keeps 255.
    const size_t kept = n < sizeof scope - 1 ? n : sizeof scope - 1;
    memcpy(scope, text, kept);
    scope[kept] = '\0';
}

bool check(bool ok, const char* name) {
    ++(ok ? passed : failed);
    printf("%s %s%s\n", ok ? "ok  " : "FAIL", scope, name);
    // Flushed at once, so the lines already printed survive a crash in the next check.
    fflush(stdout);
    return ok;
}

bool check_text(const char* got, const char* expected, const char* name) {
    // With a null on either side only the pointers are compared, which keeps null away from
    // strcmp.
    const bool same = (got == nullptr || expected == nullptr) ? got == expected : strcmp(got, expected) == 0;
    check(same, name);
    if (!same) {
        printf("       expected ");
        print_visible(expected);
        printf("\n       got      ");
        print_visible(got);
        printf("\n");
    }
    return same;
}

bool check_number(uint64_t got, uint64_t expected, const char* name) {
    const bool same = got == expected;
    check(same, name);
    if (!same) {
        char e[48];
        char g[48];
        format_number(expected, e);
        format_number(got, g);
        printf("       expected %s, got %s\n", e, g);
    }
    return same;
}

int checks_passed() { return passed; }
int checks_failed() { return failed; }

int checks_summary() {
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}

}  // namespace vorn_check
