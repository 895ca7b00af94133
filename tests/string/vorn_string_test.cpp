// vorn_string: construction, assignment, concatenation, comparison, integer
// conversion both ways, arg and split.
#include "vorn_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The text as a std::string, embedded NULs included.
std::string str(const vorn_string& s) { return std::string(s.c_str(), s.length()); }

// A text of n characters cycling through the alphabet, starting at first.
std::string pattern(size_t n, char first = 'a') {
    // Reserving first avoids repeated growth, which matters for the megabyte patterns.
    std::string out;
    out.reserve(n);
    // The offset wraps after 'z': pattern(3, 'y') is "yza". first must be a lowercase letter,
    // because a smaller character would turn into a huge unsigned offset.
    for (size_t i = 0; i < n; ++i) out += static_cast<char>('a' + (first - 'a' + i) % 26);
    return out;
}

const unsigned inlineMax = vorn_string::inlineCapacity;

// Lengths on both sides of the inline boundary and well past it.
const std::vector<std::string>& samples() {
    // Built once and returned by reference, so loops can hold references to the entries. Two
    // nested loops over these seven texts give 49 pairs.
    static const std::vector<std::string> all = {
        "", "x", "hello", pattern(inlineMax - 1), pattern(inlineMax), pattern(inlineMax + 1, 'c'),
        pattern(300, 'q')};
    return all;
}

// Checks the invariants every text keeps: never null, NUL-terminated at its length.
void expectText(const vorn_string& s, const std::string& expected) {
    // Must be fatal: the checks below read through the pointer.
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_EQ(s.length(), expected.size());
    EXPECT_EQ(str(s), expected);
    EXPECT_EQ(s.c_str()[s.length()], '\0');
    // The implicit conversion must hand out the same buffer as c_str(), not a copy.
    EXPECT_EQ(static_cast<const char*>(s), s.c_str());
}

TEST(VornString, ConstructsFromPlainTexts) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // These strings own the characters the table points to, so they have to outlive it.
    const std::string atBoundary = pattern(inlineMax);
    const std::string pastBoundary = pattern(inlineMax + 1);
    const std::string long1000 = pattern(1000);
    // Short texts are copied in fixed-size moves that meet at 3, 7 and 15
    // characters (with the NUL: 4, 8, 16 bytes).
    const std::string s2 = pattern(2), s3 = pattern(3), s6 = pattern(6), s7 = pattern(7);
    const std::string s14 = pattern(14), s15 = pattern(15), s16 = pattern(16);
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"a", "a"},
        {s2.c_str(), s2}, {s3.c_str(), s3}, {s6.c_str(), s6}, {s7.c_str(), s7},
        {s14.c_str(), s14}, {s15.c_str(), s15}, {s16.c_str(), s16},
        {"PS '1' 'p1.vorn_ui'", "PS '1' 'p1.vorn_ui'"},
        {"\xff\x80 high bytes", "\xff\x80 high bytes"},
        {atBoundary.c_str(), atBoundary},
        {pastBoundary.c_str(), pastBoundary},
        {long1000.c_str(), long1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.size());
        expectText(vorn_string(c.text), c.expected);
    }
    expectText(vorn_string(), "");
}

TEST(VornString, ConstructsFromCountedBytes) {
    // The array has an embedded NUL after "abc"; the count of 3 stops just before it.
    const char bytes[] = "abc\0def";
    EXPECT_EQ(str(vorn_string(bytes, 3)), "abc");
    EXPECT_EQ(str(vorn_string(bytes, 0)), "");
    EXPECT_EQ(str(vorn_string(nullptr, 0)), "");
    EXPECT_EQ(str(vorn_string(nullptr, 5)), "");  // no bytes to copy
    const std::string longText(300, 'x');
    const vorn_string heap(longText.c_str(), 250);
    EXPECT_EQ(str(heap), longText.substr(0, 250));
    // The source has an 'x' at index 250, so the constructor must write the terminator itself.
    EXPECT_EQ(heap.c_str()[250], '\0');
}

TEST(VornString, ReadsIntegersOfPlainTexts) {
    for (const char* text : {"12", " -7x", "+3", "", "abc", "2147483647", "2147483648", "-2147483648",
                             "-99999999999", "\t\n 5", "- 5", "0012"}) {
        SCOPED_TRACE(text);
        // The static function reads the characters directly and the member reads a stored text.
        // Both must agree on signs, spaces, trailing letters and values beyond int.
        EXPECT_EQ(vorn_string::toInt(text), vorn_string(text).toInt());
    }
    EXPECT_EQ(vorn_string::toInt(nullptr), 0);
}

TEST(VornString, CopyIsIndependentOfItsSource) {
    for (const std::string& text : samples()) {
        SCOPED_TRACE(text.size());
        vorn_string original(text.c_str());
        vorn_string copy(original);
        expectText(copy, text);
        // Each side is changed in turn, so a shared buffer would show up in the other text.
        copy += "!";
        expectText(original, text);
        original += "?";
        expectText(copy, text + "!");
    }
}

TEST(VornString, MoveLeavesTheSourceEmptyAndUsable) {
    for (const std::string& text : samples()) {
        SCOPED_TRACE(text.size());
        vorn_string source(text.c_str());
        vorn_string target(std::move(source));
        expectText(target, text);
        // Reading the moved-from text is intended: the class promises that it is empty and ready
        // for use, which is more than a valid but unspecified state.
        expectText(source, "");
        source += "again";
        expectText(source, "again");

        // The target owns a heap block of its own before the move, so the assignment has to
        // replace existing storage and not just fill an empty object.
        vorn_string assigned("previous contents that are long enough to live on the heap, surely......");
        assigned = std::move(target);
        expectText(assigned, text);
        expectText(target, "");
        target = "reused";
        expectText(target, "reused");
    }
}

TEST(VornString, MoveOfAHeapTextTakesItsBlock) {
    vorn_string source(pattern(500).c_str());
    // Kept so that the address can be compared after the moves; equal addresses show that the
    // block changed owner without a copy.
    const char* block = source.c_str();
    vorn_string target(std::move(source));
    EXPECT_EQ(target.c_str(), block);
    vorn_string other;
    other = std::move(target);
    EXPECT_EQ(other.c_str(), block);
    expectText(other, pattern(500));
}

TEST(VornString, AssignsEveryLengthOverEveryLength) {
    // All pairs are tried, so the target grows, shrinks, stays the same size, and crosses the
    // inline boundary in both directions.
    for (const std::string& before : samples()) {
        for (const std::string& after : samples()) {
            SCOPED_TRACE(before.size());
            SCOPED_TRACE(after.size());
            vorn_string fromPlain(before.c_str());
            fromPlain = after.c_str();
            expectText(fromPlain, after);

            const vorn_string source(after.c_str());
            vorn_string fromText(before.c_str());
            fromText = source;
            expectText(fromText, after);
            expectText(source, after);
        }
    }
    vorn_string cleared("something");
    // The cast picks the plain text overload; a null pointer counts as an empty text.
    cleared = static_cast<const char*>(nullptr);
    expectText(cleared, "");
}

TEST(VornString, AssignsFromItself) {
    for (const std::string& text : samples()) {
        SCOPED_TRACE(text.size());
        vorn_string s(text.c_str());
        vorn_string& alias = s;
        s = alias;
        expectText(s, text);
        // An ordinary move empties its source, but here source and target are one object, and it
        // has to keep its text.
        s = std::move(alias);
        expectText(s, text);
        s = s.c_str();
        expectText(s, text);
        if (!text.empty()) {
            // Source and destination overlap: "hello" becomes "ello". Releasing or overwriting the
            // buffer before the tail has been copied would lose the characters.
            s = s.c_str() + 1;  // a tail of its own buffer
            expectText(s, text.substr(1));
        }
    }
}

TEST(VornString, AppendsTextsOfEveryLength) {
    for (const std::string& left : samples()) {
        for (const std::string& right : samples()) {
            SCOPED_TRACE(left.size());
            SCOPED_TRACE(right.size());
            vorn_string a(left.c_str());
            a += vorn_string(right.c_str());
            expectText(a, left + right);
            vorn_string b(left.c_str());
            b += right.c_str();
            expectText(b, left + right);
        }
    }
    vorn_string s("abc");
    s += static_cast<const char*>(nullptr);
    expectText(s, "abc");
    // The count of 3 carries the NUL along, so "abc" becomes six bytes.
    s.append("d\0e", 3);
    expectText(s, std::string("abcd\0e", 6));
}

TEST(VornString, AppendsItself) {
    // Lengths where doubling stays inline, crosses to the heap, or regrows the heap.
    const size_t lengths[] = {0, 1, 35, 36, inlineMax, 200, 4096};
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        const std::string text = pattern(n);
        vorn_string s(text.c_str());
        s += s;
        expectText(s, text + text);
        vorn_string t(text.c_str());
        // The argument points into the text's own buffer, so when the append needs a new block the
        // old one must stay readable until the copy is done.
        t += t.c_str();
        expectText(t, text + text);
        // Keeps n - 2 above zero; for smaller n the unsigned subtraction would give nothing or
        // wrap around.
        if (n > 2) {
            vorn_string u(text.c_str());
            // An inner slice of itself: for n = 35 this appends the 33 characters from index 1 to
            // 33, leaving out the first and the last.
            u.append(u.c_str() + 1, static_cast<unsigned>(n - 2));
            expectText(u, text + text.substr(1, n - 2));
        }
    }
}

TEST(VornString, ConcatenatesInEveryForm) {
    for (const std::string& left : samples()) {
        for (const std::string& right : samples()) {
            SCOPED_TRACE(left.size());
            SCOPED_TRACE(right.size());
            const vorn_string a(left.c_str());
            const vorn_string b(right.c_str());
            // Named operands are only read and the result is a new text. The forms with a
            // temporary on the left may reuse its buffer.
            expectText(a + b, left + right);
            expectText(a + right.c_str(), left + right);
            expectText(left.c_str() + b, left + right);
            expectText(vorn_string(left.c_str()) + b, left + right);
            expectText(vorn_string(left.c_str()) + right.c_str(), left + right);
            // Neither operand may have been changed by the concatenations above.
            expectText(a, left);
            expectText(b, right);
        }
    }
    const vorn_string a("a");
    expectText(a + static_cast<const char*>(nullptr), "a");
    expectText(static_cast<const char*>(nullptr) + a, "a");
    expectText(vorn_string("b") + static_cast<const char*>(nullptr), "b");
}

TEST(VornString, ConcatenationChainsBuildHostCommands) {
    const vorn_string id("1");
    const vorn_string path("D:/pnl");
    const vorn_string file("p1.vorn_ui");
    // The first + joins a plain text to a vorn_string and gives a temporary; every later + then
    // has that temporary as its left side.
    expectText("PS '" + id + "' '" + path + "/" + file + "'", "PS '1' 'D:/pnl/p1.vorn_ui'");
    const vorn_string property("statesheet"), value("dest_locked");
    expectText(vorn_string("TP '") + property + "=" + value + "' '" + id + "' '" + id + "'",
               "TP 'statesheet=dest_locked' '1' '1'");
}

TEST(VornString, TemporaryOnTheLeftIsAppendedInPlace) {
    vorn_string s("start");
    // With room for 1000 characters the 15 of the result never force growth, so the address can
    // stay the same throughout the chain.
    ASSERT_TRUE(s.reserve(1000));
    const char* block = s.c_str();
    vorn_string result = std::move(s) + "-tail" + vorn_string("-more");
    EXPECT_EQ(result.c_str(), block);
    expectText(result, "start-tail-more");
    // Its block went to the result, which leaves the moved-from text empty.
    expectText(s, "");
}

TEST(VornString, ComparesExactly) {
    struct Case {
        std::string text;
        const char* other;
        bool equal;
    };
    const std::string longText = pattern(200);
    std::string longDiffers = longText;
    // Same length and a difference only in the last character, so the comparison has to reach the
    // very end.
    longDiffers.back() = '#';
    // A null pointer equals the empty text and nothing else. Case and trailing spaces count, and a
    // prefix is not equal in either direction.
    const Case cases[] = {
        {"abc", "abc", true},
        {"abc", "ABC", false},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"abc", "abcd", false},
        {"", "", true},
        {"", nullptr, true},
        {"a", nullptr, false},
        {"", "a", false},
        {"all", "all", true},
        {"all ", "all", false},
        {longText, longText.c_str(), true},
        {longText, longDiffers.c_str(), false},
    };
    for (const Case& c : cases) {
        // std::string must not be given a null pointer, hence the replacement text in the trace.
        SCOPED_TRACE(c.text + " vs " + (c.other ? c.other : "(null)"));
        const vorn_string s(c.text.c_str());
        EXPECT_EQ(s == c.other, c.equal);
        EXPECT_EQ(s != c.other, !c.equal);
        // The reversed forms, with the plain text on the left, must give the same answers.
        EXPECT_EQ(c.other == s, c.equal);
        EXPECT_EQ(c.other != s, !c.equal);
        const vorn_string o(c.other);
        EXPECT_EQ(s == o, c.equal);
        EXPECT_EQ(s != o, !c.equal);
    }
    vorn_string withNul;
    withNul.append("a\0b", 3);
    // As a C string this text would read "a", but it is three bytes long, so the comparison has to
    // take the length into account.
    EXPECT_FALSE(withNul == "a");
    EXPECT_FALSE(withNul == vorn_string("a"));
}

TEST(VornString, ReadsIntegersAsAtoi) {
    struct Case {
        const char* text;
        int expected;
        bool inRange;  // atoi itself defines the result
    };
    // Parsing skips leading white space, takes one sign and stops at the first non-digit, so "- 1"
    // and "+-1" give 0. Values beyond int stick at the nearest limit: 4294967296 gives INT_MAX,
    // where 32-bit wraparound would give 0.
    const Case cases[] = {
        {"0", 0, true},
        {"42", 42, true},
        {"-42", -42, true},
        {"+42", 42, true},
        {"007", 7, true},
        {"  42", 42, true},
        {"\t\n\v\f\r 7", 7, true},
        {"42abc", 42, true},
        {"1x", 1, true},
        {"1 2", 1, true},
        {"3.9", 3, true},
        {"0x10", 0, true},
        {"abc", 0, true},
        {"", 0, true},
        {"   ", 0, true},
        {"-", 0, true},
        {"+", 0, true},
        {"+-1", 0, true},
        {"--1", 0, true},
        {"- 1", 0, true},
        {"'7'", 0, true},
        {"2147483647", INT_MAX, true},
        {"-2147483648", INT_MIN, true},
        {"-2147483647", -2147483647, true},
        {"2147483648", INT_MAX, false},
        {"-2147483649", INT_MIN, false},
        {"4294967296", INT_MAX, false},
        {"99999999999999999999", INT_MAX, false},
        {"-99999999999999999999", INT_MIN, false},
        {"00000000000000000000012", 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const vorn_string s(c.text);
        EXPECT_EQ(s.toInt(), c.expected);
        EXPECT_EQ(static_cast<int>(s), c.expected);
        // atoi has no defined result for values outside int, so it is consulted only for the
        // others.
        if (c.inRange) {
            EXPECT_EQ(std::atoi(c.text), c.expected);
        }
    }
}

TEST(VornString, WritesIntegers) {
    struct Case {
        int value;
        char fill;
        int width;
        int base;
        std::string expected;
    };
    // INT_MIN has no positive counterpart in int, so its digits cannot come from simply negating
    // it. A '0' fill goes between sign and digits, so -5 at width 4 is "-005", while spaces go
    // before the sign. Width is a minimum: longer numbers are never cut.
    const Case cases[] = {
        {1, 0, 0, 10, "1"},
        {0, 0, 0, 10, "0"},
        {-1, 0, 0, 10, "-1"},
        {12, 0, 0, 10, "12"},
        {INT_MAX, 0, 0, 10, "2147483647"},
        {INT_MIN, 0, 0, 10, "-2147483648"},
        {255, 0, 0, 16, "ff"},
        {-255, 0, 0, 16, "-ff"},
        {5, 0, 0, 2, "101"},
        {INT_MIN, 0, 0, 2, "-1" + std::string(31, '0')},
        {-1, 0, 0, 2, "-1"},
        {35, 0, 0, 36, "z"},
        {36, 0, 0, 36, "10"},
        {8, 0, 0, 8, "10"},
        {10, 0, 0, 1, "10"},    // base out of range: decimal
        {10, 0, 0, 37, "10"},
        {10, 0, 0, 0, "10"},
        {-7, 0, 0, -2, "-7"},
        {5, ' ', 3, 10, "  5"},
        {5, '0', 3, 10, "005"},
        {-5, '0', 4, 10, "-005"},
        {-5, ' ', 4, 10, "  -5"},
        {255, '0', 4, 16, "00ff"},
        {123, '0', 2, 10, "123"},
        {123, '0', 3, 10, "123"},
        {-12, '*', 3, 10, "-12"},
        {5, 0, 5, 10, "5"},     // NUL fill: no padding
        {5, '*', -3, 10, "5"},
        {7, '0', 100, 10, std::string(99, '0') + "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        expectText(vorn_string(c.value, c.fill, c.width, c.base), c.expected);
    }
}

TEST(VornString, IntegersRoundTrip) {
    // The values include both limits and the points where the number of digits changes, such as 9
    // to 10 and 99 to 100.
    const int values[] = {0, 1, -1, 9, 10, 99, 100, -100, 123456789, INT_MAX, INT_MIN, INT_MIN + 1};
    for (int v : values) {
        SCOPED_TRACE(v);
        const vorn_string s(v, 0, 0, 10);
        EXPECT_EQ(str(s), std::to_string(v));
        EXPECT_EQ(s.toInt(), v);
    }
}

TEST(VornString, ArgReplacesTheLowestPlaceholder) {
    struct Case {
        const char* format;
        const char* value;
        std::string expected;
    };
    // A placeholder is % and a number from 1 to 99, read with at most two digits: "%123" is %12
    // followed by a 3. Only the lowest number present is replaced, at every place it occurs, so
    // "%10 %1" changes just the %1. %0, %00 and %05 are plain text, and %% is no escape.
    const Case cases[] = {
        {"IW %1 '", "12", "IW 12 '"},
        {"SD '%1'", "router", "SD 'router'"},
        {"%1%1 and %1", "x", "xx and x"},
        {"%1 %2", "a", "a %2"},
        {"%2 %1", "a", "%2 a"},
        {"%3 %2 %3", "b", "%3 b %3"},
        {"%9 %10", "x", "x %10"},
        {"%10 %1", "x", "%10 x"},
        {"%10 %11 %10", "x", "x %11 x"},
        {"%12", "x", "x"},
        {"%123", "x", "x3"},
        {"%1a", "x", "xa"},
        {"%99 %98", "x", "%99 x"},
        {"x%1", "y", "xy"},
        {"a%1b", "", "ab"},
        {"a%1b", nullptr, "ab"},
        {"%%1", "x", "%x"},
        {"no placeholders", "x", "no placeholders"},
        {"", "x", ""},
        {"%", "x", "%"},
        {"100%", "x", "100%"},
        {"%0 %00 %05", "x", "%0 %00 %05"},
        {"%a %-1", "x", "%a %-1"},
        {"a%1b", "%1%1", "a%1%1b"},   // what is inserted is not rescanned
        {"%1 %2", "%2", "%2 %2"},
        {"%2%1", "%1", "%2%1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const vorn_string format(c.format);
        expectText(format.arg(c.value), c.expected);
        // A null value becomes an empty text here, so both overloads remove the placeholder.
        expectText(format.arg(vorn_string(c.value)), c.expected);
        // arg returns a new text and leaves the format alone, so one format can serve many calls.
        expectText(format, c.format);
    }
}

TEST(VornString, ArgWithIntegers) {
    struct Case {
        const char* format;
        int value;
        char fill;
        int width;
        int base;
        std::string expected;
    };
    // Fill, width and base act as in the integer constructor: 255 in base 16 at width 4 is "00ff".
    // Without a placeholder the number is dropped.
    const Case cases[] = {
        {"IW %1 '", 12, 0, 0, 10, "IW 12 '"},
        {"' %1 %2", 5, 0, 0, 10, "' 5 %2"},
        {"%1", INT_MIN, 0, 0, 10, "-2147483648"},
        {"%1", -3, 0, 0, 10, "-3"},
        {"[%1]", 255, '0', 4, 16, "[00ff]"},
        {"none", 7, 0, 0, 10, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        expectText(vorn_string(c.format).arg(c.value, c.fill, c.width, c.base), c.expected);
    }
    // The first call turns the text into "' 5 %2", which makes %2 the lowest placeholder for the
    // second.
    expectText(vorn_string("' %1 %2").arg(5, 0, 0, 10).arg(0, 0, 0, 10), "' 5 0");
}

TEST(VornString, ArgAppliesValuesInOrderAcrossCalls) {
    // Each call fills the lowest placeholder left; later calls find none.
    const vorn_string format(
        "textGet: value returned \"%1\" was not the value requested \"%2\" (value returned was \"%3\" "
        "from control \"%4\", on panel \"%5\")");
    // Nine values for five placeholders: the last four calls find nothing to fill and must return
    // the text unchanged.
    const vorn_string args[9] = {"state", "value", "state=2", "alm_3", "1", "", "", "", ""};
    vorn_string out(format);
    for (const vorn_string& a : args) out = out.arg(a);
    expectText(out,
               "textGet: value returned \"state\" was not the value requested \"value\" (value returned "
               "was \"state=2\" from control \"alm_3\", on panel \"1\")");

    vorn_string single("only %1 here");
    // The first call uses up the only placeholder; the other eight must not disturb the text.
    for (int i = 0; i < 9; ++i) single = single.arg(vorn_string("v"));
    expectText(single, "only v here");

    // Placeholders may be filled out of textual order.
    vorn_string swapped("%2-%1");
    // The number decides and not the position: "%2-%1" becomes "%2-first" and then "second-first".
    swapped = swapped.arg("first").arg("second");
    expectText(swapped, "second-first");

    // A placeholder brought in by one call is plain text to that call only.
    vorn_string later("%1 %2");
    later = later.arg("%2");
    expectText(later, "%2 %2");
    // The %2 inserted by the earlier call now counts like the original one, so both are filled.
    expectText(later.arg("z"), "z z");
}

TEST(VornString, ArgWithTheTextItselfAsValue) {
    const vorn_string s("<%1>");
    // Value and format share one buffer. The inserted copy brings its own %1, which stays because
    // inserted text is not scanned again.
    expectText(s.arg(s), "<<%1>>");
    expectText(s.arg(s.c_str()), "<<%1>>");
}

TEST(VornString, SplitsAtTheFirstSeparator) {
    struct Case {
        std::string text;
        char separator;
        std::string left;
        std::string right;
        int result;
    };
    const std::string longLeft = pattern(100);
    const std::string longRight = pattern(150, 'k');
    // The result is the index of the separator, and later separators stay in the right part. If
    // none is found the result is -1, the left part is the whole text and the right one is empty.
    // A '\0' separator does not match the terminator.
    const Case cases[] = {
        {"value=2", '=', "value", "2", 5},
        {"a=b=c", '=', "a", "b=c", 1},
        {"=x", '=', "", "x", 0},
        {"x=", '=', "x", "", 1},
        {"=", '=', "", "", 0},
        {"abc", '=', "abc", "", -1},
        {"", '=', "", "", -1},
        {"alm_1,alm_2", ',', "alm_1", "alm_2", 5},
        {"a=b", '\0', "a=b", "", -1},
        {longLeft + "=" + longRight, '=', longLeft, longRight, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const vorn_string s(c.text.c_str());
        // Both outputs start with other contents, which shows that split replaces them and does
        // not append, even when the new part is empty.
        vorn_string left("old left contents");
        vorn_string right(pattern(90).c_str());
        EXPECT_EQ(s.split(c.separator, left, right), c.result);
        expectText(left, c.left);
        expectText(right, c.right);
        expectText(s, c.text);
    }
}

TEST(VornString, SplitsIntoItself) {
    vorn_string s("name=value");
    vorn_string right;
    // The source is also the left output, so the right part has to be taken before the source is
    // overwritten; otherwise "value" would be lost.
    EXPECT_EQ(s.split('=', s, right), 4);
    expectText(s, "name");
    expectText(right, "value");

    vorn_string t("name=value");
    vorn_string left;
    // The same with the right output: "name" must be copied out before the source becomes "value".
    EXPECT_EQ(t.split('=', left, t), 4);
    expectText(left, "name");
    expectText(t, "value");
}

TEST(VornString, GrowsOneCharacterAtATimeAcrossTheInlineBoundary) {
    vorn_string s;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        // += takes a terminated text, so the single character needs its NUL.
        const char c[2] = {static_cast<char>('a' + i % 26), '\0'};
        s += c;
        expected += c;
        // Fatal, so the first wrong length ends the test and the loop does not report the same
        // damage hundreds of times.
        ASSERT_EQ(str(s), expected);
        ASSERT_EQ(s.c_str()[s.length()], '\0');
    }
    // Asking for less than is already held succeeds and must not shorten the text.
    EXPECT_TRUE(s.reserve(10));  // below the capacity: nothing to do
    expectText(s, expected);
}

TEST(VornString, LivesOnTheCHeap) {
    vorn_string* s = new vorn_string(pattern(200).c_str());
    ASSERT_NE(s, nullptr);
    expectText(*s, pattern(200));
    delete s;

    // Built in storage the caller owns.
    alignas(vorn_string) unsigned char storage[sizeof(vorn_string)];
    // An operator new declared in a class hides the global placement form, so a class with its own
    // has to offer this one too for the line to compile.
    vorn_string* placed = new (storage) vorn_string("placed");
    expectText(*placed, "placed");
    // Placement new has no matching delete. The destructor is called by hand and the storage goes
    // away with the scope.
    placed->~vorn_string();

    std::vector<vorn_string> many;
    // The vector moves or copies its elements whenever it grows. Lengths 0 to 99 put both inline
    // and heap texts through that, and an inline text cannot be relocated by passing on a pointer.
    for (int i = 0; i < 100; ++i) many.emplace_back(pattern(static_cast<size_t>(i)).c_str());
    for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(str(many[i]), pattern(i));
}

// A megabyte of text goes through every operation intact.
class VornStringLarge : public ::testing::Test {
protected:
    static constexpr size_t size = 1u << 20;
};

TEST_F(VornStringLarge, AppendsAndConcatenates) {
    const std::string piece = "0123456789abcdef";
    vorn_string appended;
    vorn_string chained;
    std::string expected;
    // 65,536 rounds of 16 characters end at exactly 1,048,576.
    while (expected.size() < size) {
        appended += piece.c_str();
        chained = std::move(chained) + piece.c_str();
        expected += piece;
    }
    expectText(appended, expected);
    expectText(chained, expected);
    // Two megabyte operands, both named, so the result needs a block of its own for twice that
    // length.
    expectText(appended + chained, expected + expected);
}

TEST_F(VornStringLarge, ArgFillsEveryPlaceholder) {
    std::string format;
    std::string expected;
    for (size_t i = 0; format.size() < size; ++i) {
        // The filler is 0 to 96 characters long, so placeholders turn up at changing distances and
        // sometimes directly after one another.
        const std::string filler = pattern(i % 97);
        format += filler + "%1" + "%2";
        // %2 stays as it is, because a call fills only the lowest number.
        expected += filler + "<value>" + "%2";
    }
    const vorn_string text(format.c_str());
    expectText(text.arg("<value>"), expected);
    // No placeholder at all, or a single one at the very end.
    expectText(vorn_string(pattern(size).c_str()).arg("v"), pattern(size));
    // The only placeholder is %3, at the very end: the scan has to reach the last characters, and
    // the lowest number present need not be 1.
    vorn_string once((pattern(size) + "%3").c_str());
    expectText(once.arg("end"), pattern(size) + "end");
}

TEST_F(VornStringLarge, Splits) {
    const std::string left = pattern(size / 2);
    // The right part contains a second '=', which must not be taken for the split point.
    const std::string right = pattern(size / 2, 'm') + "=more";
    const vorn_string text((left + "=" + right).c_str());
    vorn_string l, r;
    EXPECT_EQ(text.split('=', l, r), static_cast<int>(left.size()));
    expectText(l, left);
    expectText(r, right);
    // The left half has no '=', so l receives the whole text and r, which still holds the large
    // right part, must be emptied.
    EXPECT_EQ(vorn_string(left.c_str()).split('=', l, r), -1);
    expectText(l, left);
    expectText(r, "");
}

TEST_F(VornStringLarge, SaturatesAMegabyteOfDigits) {
    // INT_MAX has ten digits, so the value is out of range by the tenth 9. The result must stay at
    // the limit through the million digits that follow, without the running value wrapping around.
    const std::string digits(size, '9');
    EXPECT_EQ(vorn_string(digits.c_str()).toInt(), INT_MAX);
    EXPECT_EQ(vorn_string(("-" + digits).c_str()).toInt(), INT_MIN);
}

}  // namespace
