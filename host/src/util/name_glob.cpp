/*
 * Matches a name against a shell glob byte by byte, without recursion. name_glob_match walks
 * pattern and name with two positions and, on a mismatch, goes back to the latest star and lets it
 * cover one more byte. For a set it asks bracket, which scans to the closing "]" to learn where
 * the pattern goes on, and which asks in_class about named classes.
 */
#include "util/name_glob.h"

#include <cctype>
#include <cstring>

namespace vorn_host {

namespace {

// c is unsigned because the ctype functions are undefined for negative values other than EOF. An
// unknown class name matches nothing.
bool in_class(const std::string& name, unsigned char c) {
    struct named {
        const char* name;
        int (*test)(int);
    };
    static const named classes[] = {{"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank}, {"cntrl", iscntrl},
                                    {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
                                    {"punct", ispunct}, {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit}};
    for (const named& k : classes) {
        if (name == k.name) return k.test(c) != 0;
    }
    return false;
}

// The set at pattern[p] ("[" there): whether c is in it, and end just past
// its "]". False (and end unchanged) when there is no closing "]".
bool bracket(const std::string& pattern, size_t p, unsigned char c, bool& matched, size_t& end) {
    size_t i = p + 1;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    bool found = false;
    // A "]" in first place is a member, so "[]a]" holds "]" and "a".
    bool first = true;
    while (i < pattern.size()) {
        if (pattern[i] == ']' && !first) {
            matched = found != negated;
            end = i + 1;
            return true;
        }
        first = false;
        if (pattern[i] == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
            const size_t close = pattern.find(":]", i + 2);
            // A class that is opened but not closed makes the whole set count as unclosed.
            if (close == std::string::npos) return false;
            if (in_class(pattern.substr(i + 2, close - i - 2), c)) found = true;
            i = close + 2;
            continue;
        }
        unsigned char low = static_cast<unsigned char>(pattern[i]);
        if (low == '\\' && i + 1 < pattern.size()) low = static_cast<unsigned char>(pattern[++i]);
        ++i;
        unsigned char high = low;
        // A "-" right before the closing "]" makes no range: in "[a-]" both bytes are members.
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            high = static_cast<unsigned char>(pattern[i + 1]);
            i += 2;
            if (high == '\\' && i < pattern.size()) high = static_cast<unsigned char>(pattern[i++]);
        }
        // A reversed range such as "z-a" holds no byte.
        if (low <= c && c <= high) found = true;
    }
    return false;
}

}  // namespace

bool name_glob_match(const std::string& pattern, const std::string& name) {
    // Iterative, back-tracking to the last "*" only: each "*" after it
    // covers whatever an earlier one would.
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < name.size()) {
        if (p < pattern.size()) {
            const char k = pattern[p];
            const unsigned char c = static_cast<unsigned char>(name[t]);
            if (k == '*') {
                star = ++p;
                mark = t;
                continue;
            }
            bool matched = false;
            // Where the pattern goes on after a match. bracket changes it only for a closed set,
            // so an unclosed "[" reaches the plain comparison below with p + 1.
            size_t next = p + 1;
            if (k == '?') {
                matched = true;
            } else if (k == '[' && bracket(pattern, p, c, matched, next)) {
            } else if (k == '\\') {
                // A backslash that ends the pattern makes nothing plain: no match.
                if (p + 1 == pattern.size()) return false;
                matched = static_cast<unsigned char>(pattern[p + 1]) == c;
                next = p + 2;
            } else {
                matched = static_cast<unsigned char>(k) == c;
            }
            if (matched) {
                p = next;
                ++t;
                continue;
            }
        }
        if (star == std::string::npos) return false;
        p = star;
        // With "*ab" on "aab", "a" matches at 0 and "b" fails at 1, so mark becomes 1 and "ab"
        // matches from there.
        t = ++mark;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace vorn_host
