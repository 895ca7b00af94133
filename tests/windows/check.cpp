/*
 * Tallies and prints check results: checkText and checkNumber settle equality themselves, then go
 * through check, which alone moves the counters, so their detail lines follow its verdict line. A
 * scope stays in front of the names until the next checkScope call; an empty text clears it.
 */
#include "check.h"

#include <stdio.h>
#include <string.h>

namespace vorn_win_test {
namespace {
int passed = 0;
int failed = 0;
char scope[256] = "";

// Prints text with the line ends and other control characters made visible.
void printVisible(const char* text) {
    if (text == nullptr) {
        printf("(null)");
        return;
    }
    putchar('"');
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, a byte above 127 would otherwise be negative and pass for a
        // control character below.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            printf("\\n");
        } else if (c < 32) {
            printf("\\x%02x", c);
        } else {
            putchar(c);
        }
    }
    putchar('"');
}
}  // namespace

void checkScope(const char* text) {
    const size_t n = strlen(text);
    // Keeps one byte for the NUL: a 300-character text is cut to its first 255.
    const size_t kept = n < sizeof scope - 1 ? n : sizeof scope - 1;
    memcpy(scope, text, kept);
    scope[kept] = '\0';
}

bool check(bool ok, const char* name) {
    if (ok) {
        ++passed;
        printf("ok   %s%s\n", scope, name);
    } else {
        ++failed;
        printf("FAIL %s%s\n", scope, name);
    }
    return ok;
}

bool checkText(const char* got, const char* expected, const char* name) {
    // strcmp must not be given a null, so if either text is null the pointers themselves are
    // compared.
    const bool same = (got == nullptr || expected == nullptr) ? got == expected : strcmp(got, expected) == 0;
    check(same, name);
    if (!same) {
        printf("       expected ");
        printVisible(expected);
        printf("\n       got      ");
        printVisible(got);
        printf("\n");
    }
    return same;
}

bool checkNumber(uint32_t got, uint32_t expected, const char* name) {
    const bool same = got == expected;
    check(same, name);
    if (!same) printf("       expected 0x%08x, got 0x%08x\n", expected, got);
    return same;
}

int checksPassed() { return passed; }
int checksFailed() { return failed; }

}  // namespace vorn_win_test
