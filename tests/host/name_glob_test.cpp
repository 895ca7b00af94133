// --only's file-name glob: one matcher on every system, and on this one the
// same answers as fnmatch with no flags, the shell's own.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <string>

#include "util/name_glob.h"

using namespace vorn_host;

namespace {

// One row is checked against both matchers, so matches may only hold an answer that fnmatch with
// flags 0 gives as well.
struct glob_case {
    const char* pattern;
    const char* name;
    bool matches;
};

const glob_case cases[] = {
    {"typical_road.scenario", "typical_road.scenario", true},
    {"typical_road.scenario", "typical_road.scenarios", false},
    {"*", "", true},
    {"*", "a.scenario", true},
    {"d*", "dual_panel.scenario", true},
    {"d*", "a_dual.scenario", false},
    {"*_road.*", "typical_road.scenario", true},
    {"*a*b*c", "xaXbYbZc", true},
    {"*a*b*c", "xaXbYbZcd", false},
    {"t?pical*", "typical_road.scenario", true},
    {"t?pical*", "tpical_road.scenario", false},
    {"??", "ab", true},
    {"??", "abc", false},
    {"[abc]*", "b_press.scenario", true},
    {"[abc]*", "d_press.scenario", false},
    {"[a-c]_*", "c_expect.scenario", true},
    {"[!a-c]_*", "c_expect.scenario", false},
    {"[^a-c]_*", "d_expect.scenario", true},
    {"[]x]*", "]", true},
    {"[!]x]*", "]", false},
    {"[a-]*", "-", true},
    {"[[:digit:]]*", "7.scenario", true},
    {"[[:digit:]]*", "x.scenario", false},
    {"[[:upper:][:digit:]]?", "Q1", true},
    {"[", "[", true},
    {"[ab", "[ab", true},
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"[\\]]", "]", true},
    {"*.scenario", ".hidden.scenario", true},
    {"a*", "a/b", true},
    {"**x", "yyx", true},
    {"*?", "", false},
    {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9.scenario", true},
};

TEST(NameGlob, MatchesAsTheShellDoes) {
    for (const glob_case& c : cases) {
        EXPECT_EQ(name_glob_match(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
        // fnmatch returns 0 for a match, so its result is compared with 0 before it is held
        // against the row.
        EXPECT_EQ(fnmatch(c.pattern, c.name, 0) == 0, c.matches) << "fnmatch: " << c.pattern << " against " << c.name;
    }
}

// Many patterns of the glob's own characters against many names: the same
// answer as fnmatch for each pair.
TEST(NameGlob, AgreesWithFnmatchOnEveryShortPattern) {
    // The letters a and b stand for ordinary text; the other seven have a meaning in a glob, at
    // least in some position.
    const char alphabet[] = {'a', 'b', '*', '?', '[', ']', '!', '-', '\\'};
    const long letters = sizeof alphabet;
    const std::string names[] = {"", "a", "b", "ab", "ba", "aab", "-", "]", "[", "a-b", "!a", "abba", "\\", "a\\"};
    std::string pattern;
    int disagreements = 0;
    // Lengths 0 to 5 over nine characters give 1 + 9 + 81 + 729 + 6561 + 59049 = 66430 patterns,
    // each tried on 14 names.
    for (int length = 0; length <= 5; ++length) {
        long total = 1;
        for (int i = 0; i < length; ++i) total *= letters;
        for (long n = 0; n < total; ++n) {
            pattern.clear();
            // Reads n as a number in base nine, lowest digit first: n = 11 at length 2 gives
            // digits 2 and 1, the pattern "*b".
            for (long k = n, i = 0; i < length; ++i, k /= letters) pattern += alphabet[k % letters];
            for (const std::string& name : names) {
                const bool ours = name_glob_match(pattern, name);
                const bool shell = fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
                // The count goes up for each disagreement but only the first ten are printed, so
                // the check after the loops still shows the full number.
                if (ours != shell && ++disagreements <= 10) {
                    ADD_FAILURE() << "\"" << pattern << "\" against \"" << name << "\": " << ours << ", fnmatch "
                                  << shell;
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
}

}  // namespace
