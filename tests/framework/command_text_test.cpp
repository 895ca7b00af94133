// The host command texts, written in one pass, against the constructions the
// protocol describes them by (concatenation, vorn_string::arg on constant
// formats, "%d" formatting): byte for byte the same over a table of edge
// cases, whatever form the arguments come in. And the two texts whose old
// construction rescanned what it inserted: XI and the TG trace.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "debug_capture.h"
#include "probe_script.h"
#include "recording_host.h"

namespace {

using vorn_test::debug_capture;
using vorn_test::probe_script;
using vorn_test::recording_host;

// Copies by length, not up to the first null character, so the comparison covers the whole text.
std::string str(const vorn_string& s) { return std::string(s.c_str(), s.length()); }

// ----- The reference constructions.

namespace reference {

const char noFill = '\0';

// The pieces are joined in sending order: path "D:/pnl", id "1", file "p1.vorn_ui" and params "x"
// give PS '1' 'D:/pnl/p1.vorn_ui' 'x'.
std::string panelShow(const vorn_string& path, const vorn_string& id, const vorn_string& file,
                      const vorn_string& params) {
    vorn_string text = "PS '" + id + "' '";
    // An empty path adds no slash, so the file name stands alone. A path that already ends in a
    // slash still gets another: "D:/pnl/" leads to "D:/pnl//p1.vorn_ui".
    if (path.length() != 0) {
        text += path;
        text += "/";
    }
    text += file;
    text += "'";
    // Empty params drop the whole third field, quotes included, instead of sending ''.
    if (params.length() != 0) {
        text += " '";
        text += params;
        text += "'";
    }
    return str(text);
}

// CE and CD differ in their code alone, so one construction serves both.
std::string control(const char* code, const vorn_string& panel, const vorn_string& control) {
    return str(vorn_string(code) + " '" + panel + "' '" + control + "'");
}

// Nothing is escaped: a value holding a quote, such as "it's", goes between the quotes unchanged,
// and the script's text must do the same.
std::string textPut(const vorn_string& property, const vorn_string& value, const vorn_string& panel,
                    const vorn_string& control) {
    return str("TP '" + property + "=" + value + "' '" + panel + "' '" + control + "'");
}

// The property comes last here, after panel and control, while textPut puts it first.
std::string textGet(const vorn_string& property, const vorn_string& panel, const vorn_string& control) {
    return str("TG '" + panel + "' '" + control + "' '" + property + "'");
}

// The value is joined between two finished halves and never passes through arg, so a value of "%1"
// stays as it is: device 1, index 2 and a true flag give IW 1 '%1' 2 1.
std::string infoWrite(int32_t device, const vorn_string& value, int32_t index, bool flag) {
    const vorn_string head = vorn_string("IW %1 '").arg(device, noFill, 0, 10);
    // Filling two placeholders in turn works here because the first argument is a number, whose
    // digits and sign cannot form a placeholder.
    const vorn_string tail = vorn_string("' %1 %2").arg(index, noFill, 0, 10).arg(flag ? 1 : 0, noFill, 0, 10);
    return str(head + value + tail);
}

// The longest text is the 'ADD' form with three numbers of 11 characters each: 3 + 33 + 2 + 6 = 44
// characters, well within the 80 bytes.
std::string range(const char* format, int32_t device, int32_t first, int32_t last) {
    char text[80];
    // "%d" reads an int, so each value is cast to exactly that type.
    std::snprintf(text, sizeof text, format, static_cast<int>(device), static_cast<int>(first),
                  static_cast<int>(last));
    return text;
}

std::string instanceLookup(const vorn_string& instance) { return str(vorn_string("SD '%1'").arg(instance)); }

// Each argument filled into a constant format of its own, so that what one
// brings is never taken for the other's placeholder.
std::string controlListGet(const vorn_string& panel, const vorn_string& pattern) {
    // A panel of "%2" with the pattern "x" gives XI '%2' 'x': the second fill runs on a text of
    // its own and cannot see the panel.
    return str(vorn_string("XI '%1' '").arg(panel) + vorn_string("%1'").arg(pattern));
}

}  // namespace reference

// One character past 256, so a command that carries it is longer than 256 as well, whatever its
// other arguments.
const std::string long257(257, 'v');

// Texts of the table: empty, ordinary, placeholders, quotes, over 256.
const std::vector<std::string>& texts() {
    // Built on the first call, which happens inside a running test. By then long257 has been
    // initialised, so copying it here is sound.
    static const std::vector<std::string> all = {
        "", "1", "alm_3", "%1", "a%2b", "%1%2%3%10", "it's", "'", "''", "\"q\"", "a b", long257,
    };
    return all;
}

// INT32_MIN is the hard case for decimal writing, as its magnitude does not fit in an int32_t. 9
// and 10 sit on either side of a change in the number of digits.
const int32_t kNumbers[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 9, 10, 12, 2147483, INT32_MAX};

// What a script sends for one operation, with a host answering null.
template <class Operation>
std::string sentBy(const char* path, Operation operation) {
    // A new host and script for each operation, so the first command recorded is the one that
    // operation sent.
    recording_host host;
    probe_script script(&host, path);
    operation(script);
    // Exactly one command is required. EXPECT lets the function go on after a failure, so the
    // return below must still cope with an empty list, where front() would be undefined.
    EXPECT_EQ(host.sent().size(), 1u);
    return host.sent().empty() ? std::string("<nothing>") : host.sent().front();
}

// Crosses 6 paths, 12 ids and 4 params, and sends each combination twice: once with vorn_string
// arguments and once with plain C strings.
TEST(CommandText, PanelShowMatchesTheConcatenation) {
    for (const char* path : {"", "D:/pnl", "D:/pnl/", "/", "%1", "C:\\pnl"}) {
        for (const std::string& id : texts()) {
            // Spelled as std::string throughout so that the braced list has one element type
            // together with long257.
            for (const std::string& params : {std::string(), std::string("x"), std::string("%1"), long257}) {
                SCOPED_TRACE(std::string(path) + " | " + id + " | " + params);
                const vorn_string idText(id.c_str()), paramsText(params.c_str());
                const std::string expected =
                    reference::panelShow(path, idText, "p1.vorn_ui", paramsText);
                EXPECT_EQ(sentBy(path, [&](probe_script& s) { s.panelShow(idText, "p1.vorn_ui", paramsText); }),
                          expected);
                EXPECT_EQ(sentBy(path, [&](probe_script& s) { s.panelShow(id.c_str(), "p1.vorn_ui", params.c_str()); }),
                          expected);
            }
        }
    }
}

// Runs the 144 pairs of the table. CE and CD share the four mixes of vorn_string and plain text
// between them, two each, while XI is tried with both arguments in the same form.
TEST(CommandText, TwoArgumentCommandsMatchTheirConstructions) {
    for (const std::string& a : texts()) {
        for (const std::string& b : texts()) {
            SCOPED_TRACE(a + " | " + b);
            const vorn_string av(a.c_str()), bv(b.c_str());
            const char* ap = a.c_str();
            const char* bp = b.c_str();
            EXPECT_EQ(sentBy("", [&](probe_script& s) { s.controlEnable(av, bv); }),
                      reference::control("CE", av, bv));
            EXPECT_EQ(sentBy("", [&](probe_script& s) { s.controlEnable(ap, bv); }),
                      reference::control("CE", av, bv));
            EXPECT_EQ(sentBy("", [&](probe_script& s) { s.controlDisable(av, bp); }),
                      reference::control("CD", av, bv));
            EXPECT_EQ(sentBy("", [&](probe_script& s) { s.controlDisable(ap, bp); }),
                      reference::control("CD", av, bv));
            EXPECT_EQ(sentBy("", [&](probe_script& s) { s.controlListGet(av, bv); }),
                      reference::controlListGet(av, bv));
            EXPECT_EQ(sentBy("", [&](probe_script& s) { s.controlListGet(ap, bp); }),
                      reference::controlListGet(av, bv));
        }
    }
}

TEST(CommandText, FourArgumentCommandsMatchTheConcatenation) {
    const std::vector<std::string>& t = texts();
    for (std::size_t i = 0; i < t.size(); ++i) {
        for (std::size_t j = 0; j < t.size(); ++j) {
            const std::string& property = t[i];
            const std::string& value = t[j];
            // Crossing four arguments fully would take 12 to the fourth, 20736 cases. Deriving
            // panel and control from i and j keeps it at 144 while both still run through the
            // table: i = 3 and j = 4 give panel t[7] and control t[12 % 12], the empty text.
            const std::string& panel = t[(i + j) % t.size()];
            const std::string& control = t[(i + 2 * j + 1) % t.size()];
            SCOPED_TRACE(property + " | " + value + " | " + panel + " | " + control);
            const vorn_string pv(property.c_str()), vv(value.c_str()), nv(panel.c_str()), cv(control.c_str());
            const std::string put = reference::textPut(pv, vv, nv, cv);
            EXPECT_EQ(sentBy("", [&](probe_script& s) { s.textPut(pv, vv, nv, cv); }), put);
            // Mixes plain text, vorn_string and vorn_text_arg within one call, so the forms must
            // also work side by side.
            EXPECT_EQ(sentBy("", [&](probe_script& s) {
                          s.textPut(property.c_str(), vv, panel.c_str(), vorn_text_arg(cv));
                      }),
                      put);
            // Needed by the call but not examined: the host answers null here, and only the
            // command sent is compared.
            vorn_string out;
            EXPECT_EQ(sentBy("", [&](probe_script& s) { s.textGet(pv, nv, cv, out); }),
                      reference::textGet(pv, nv, cv));
            EXPECT_EQ(sentBy("", [&](probe_script& s) { s.textGet(property.c_str(), nv, control.c_str(), out); }),
                      reference::textGet(pv, nv, cv));
        }
    }
}

// Pairs each device with each index. The infoWrite loop adds the texts and both flags; the range
// commands add three values for the end of the range.
TEST(CommandText, NumberedCommandsMatchArgAndDecimalFormatting) {
    for (const int32_t device : kNumbers) {
        for (const int32_t index : kNumbers) {
            SCOPED_TRACE(std::to_string(device) + " " + std::to_string(index));
            for (const std::string& value : texts()) {
                const vorn_string v(value.c_str());
                for (const bool flag : {false, true}) {
                    debug_capture quiet;  // the 257-character value is warned about
                    const std::string expected = reference::infoWrite(device, v, index, flag);
                    EXPECT_EQ(sentBy("", [&](probe_script& s) { s.infoWrite(device, v, index, flag); }), expected);
                    EXPECT_EQ(sentBy("", [&](probe_script& s) { s.infoWrite(device, value.c_str(), index, flag); }),
                              expected);
                }
            }
            // The end may lie below the start: index 9 with last 0 is expected as "IR 1 9 0" for
            // device 1, so the numbers go out as given, neither swapped nor refused.
            for (const int32_t last : {INT32_MIN, 0, INT32_MAX}) {
                EXPECT_EQ(sentBy("", [&](probe_script& s) { s.infoRegister(device, index, last, false); }),
                          reference::range("IR %d %d %d", device, index, last));
                // The last argument decides whether 'ADD' is appended; the numbers before it stay
                // the same.
                EXPECT_EQ(sentBy("", [&](probe_script& s) { s.infoRegister(device, index, last, true); }),
                          reference::range("IR %d %d %d 'ADD'", device, index, last));
                EXPECT_EQ(sentBy("", [&](probe_script& s) { s.infoPoll(device, index, last); }),
                          reference::range("IP %d %d %d", device, index, last));
            }
        }
    }
}

TEST(CommandText, InstanceLookupMatchesArg) {
    for (const std::string& instance : texts()) {
        SCOPED_TRACE(instance);
        const vorn_string v(instance.c_str());
        // Both remaining arguments may be null, and the command still goes out.
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.instanceLookup(v, nullptr, nullptr); }),
                  reference::instanceLookup(v));
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.instanceLookup(instance.c_str(), nullptr, nullptr); }),
                  reference::instanceLookup(v));
    }
}

// A plain text, a vorn_string, a vorn_text_arg and an integer are the same
// argument when they spell the same text.
TEST(CommandText, EveryArgumentFormSendsTheSameText) {
    const vorn_string one("1");
    const vorn_string twelve("12");
    const std::vector<std::string> expected = {"CE '1' '12'", "TP 'p=12' '1' '1'", "XI '1' '-7'",
                                               "TG '-2147483648' '1' 'p'"};
    // One host collects the ten commands, so the position of a mismatch in the list tells which
    // call went wrong.
    recording_host host;
    probe_script script(&host, "");
    vorn_string out;
    script.controlEnable(1, 12);
    script.controlEnable("1", twelve);
    script.controlEnable(one, "12");
    script.controlEnable(vorn_text_arg(one), vorn_text_arg(12));
    script.textPut("p", 12, one, 1);
    // This form takes a pointer and a length, here one character.
    script.textPut(vorn_string("p"), "12", "1", vorn_text_arg("1", 1));
    script.controlListGet(1, -7);
    script.controlListGet(one, vorn_string("-7"));
    // An integer is accepted even for the panel, and INT32_MIN must come out with all its digits.
    script.textGet("p", INT32_MIN, 1, out);
    script.textGet(vorn_string("p"), vorn_string("-2147483648"), one, out);
    // Follows the order of the calls above: CE was sent four times, the other three commands twice
    // each.
    const std::vector<std::string> twice = {expected[0], expected[0], expected[0], expected[0], expected[1],
                                            expected[1], expected[2], expected[2], expected[3], expected[3]};
    EXPECT_EQ(host.sent(), twice);
}

// Compares the digits with those vorn_string writes for the same number in base 10, and checks
// that a null character follows them, so data() can also be read as a C string.
TEST(CommandText, TextArgumentsWriteIntegersAsPlainDecimal) {
    for (const int32_t value : kNumbers) {
        const vorn_text_arg arg(value);
        const vorn_string expected(value, '\0', 0, 10);
        EXPECT_EQ(std::string(arg.data(), arg.length()), str(expected));
        EXPECT_EQ(arg.data()[arg.length()], '\0');
        const vorn_text_arg copy = arg;  // a copy holds its own digits
        EXPECT_EQ(std::string(copy.data(), copy.length()), str(expected));
    }
    // The cast selects the text form of the constructor. A null pointer counts as an empty text,
    // and data() still gives something readable.
    const vorn_text_arg none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.length(), 0u);
    EXPECT_STREQ(none.data(), "");
}

// The texts that were built by filling one argument into what the last had
// inserted: XI with its panel and pattern, the TG trace with its five parts.
TEST(CommandText, AnArgumentHoldingAPlaceholderStaysItself) {
    // Filling XI '%1' '%2' one argument after the other could turn the panel "p%2" into "palm_",
    // because the second fill would find the %2 that the first had brought in.
    recording_host host;
    probe_script script(&host, "");
    script.controlListGet("p%2", "alm_");
    script.controlListGet("%1", "%2");
    script.controlListGet(vorn_string("1"), vorn_string("%1"));
    EXPECT_EQ(host.sent(), (std::vector<std::string>{"XI 'p%2' 'alm_'", "XI '%1' '%2'", "XI '1' '%1'"}));
}

// The reply must name another property than the one requested, as that mismatch is what produces
// the trace.
struct trace_case {
    const char* label;
    const char* property;
    const char* panel;
    const char* control;
    const char* reply;
    const char* trace;
};

TEST(CommandText, TheTextGetTraceKeepsEachPartInItsPlace) {
    // The name returned is the part of the reply before "=": "s%2=%5" gives "s%2". A reply without
    // "=", such as "x", counts as a name in full.
    const trace_case cases[] = {
        {"reply holding %1", "value", "1", "alm_3", "%1=x",
         "textGet: value returned \"%1\" was not the value requested \"value\" (value returned was "
         "\"%1=x\" from control \"alm_3\", on panel \"1\")"},
        {"reply holding %2 and %5", "value", "1", "alm_3", "s%2=%5",
         "textGet: value returned \"s%2\" was not the value requested \"value\" (value returned was "
         "\"s%2=%5\" from control \"alm_3\", on panel \"1\")"},
        {"control and panel holding placeholders", "v", "%4", "c%5", "w=1",
         "textGet: value returned \"w\" was not the value requested \"v\" (value returned was \"w=1\" "
         "from control \"c%5\", on panel \"%4\")"},
        {"property holding %3", "%3", "1", "1", "x",
         "textGet: value returned \"x\" was not the value requested \"%3\" (value returned was \"x\" "
         "from control \"1\", on panel \"1\")"},
    };
    for (const trace_case& c : cases) {
        SCOPED_TRACE(c.label);
        recording_host host;
        debug_capture debug;
        probe_script script(&host, "");
        // Matches by prefix, so the one reply serves whatever panel, control and property the case
        // puts into its TG command.
        host.replyPrefix("TG", c.reply);
        // Starts with a text of its own so that the check below proves a mismatched reply empties
        // the output instead of leaving the old value.
        vorn_string out = "stale";
        script.textGet(c.property, c.panel, c.control, out);
        EXPECT_EQ(debug.text(), c.trace);
        EXPECT_STREQ(out.c_str(), "");
    }
}

// Placeholders are ranked by number, not by where they stand: in "%10 %9 %1" the lowest is %1 and
// takes "one", %9 takes "nine" and %10 takes "ten".
TEST(CommandText, DebugOutGivesTheKthLowestPlaceholderTheKthArgument) {
    struct debug_case {
        const char* format;
        std::vector<const char*> args;
        const char* text;
    };
    // There are nine arguments at most. A tenth distinct number, like %11 after %1 to %9, stays in
    // the text as written, whereas a placeholder within the nine whose argument is missing turns
    // into nothing.
    const debug_case cases[] = {
        {"%3 and %5", {"a", "b"}, "a and b"},                        // gaps close up
        {"%2%1%2", {"x", "y"}, "yxy"},                               // every occurrence
        {"[%1]", {"%1", "z"}, "[%1]"},                               // inserted text is not rescanned
        {"%1 %2", {"%2", "b"}, "%2 b"},
        {"%10 %9 %1", {"one", "nine", "ten"}, "ten nine one"},       // two-digit placeholders count
        {"%123", {"x"}, "x3"},                                       // %12 followed by 3
        {"%0 %05 % %a %", {"x"}, "%0 %05 % %a %"},                  // no placeholders
        {"%1%2%3%4%5%6%7%8%9%11", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "123456789%11"},
        {"%1-%2", {}, "-"},                                          // missing arguments are empty
    };
    for (const debug_case& c : cases) {
        SCOPED_TRACE(c.format);
        recording_host host;
        probe_script script(&host, "");
        debug_capture debug;
        // Entries the case does not fill stay empty, so the call below can pass nine arguments
        // whatever the case supplies.
        vorn_string a[9];
        for (std::size_t i = 0; i < c.args.size(); ++i) a[i] = c.args[i];
        script.debugOut(c.format, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        // The whole text must arrive in a single write; the same text in two pieces would fail.
        EXPECT_EQ(debug.writes(), std::vector<std::string>{c.text});
        EXPECT_TRUE(host.sent().empty());
    }
}

// Every text whose length comes to the edge of the stack buffer, either side
// of it, goes out whole and exactly (the sanitizer builds see any write past
// the buffer). Each length from 240 to 270 characters, for every operation.
TEST(CommandText, TextsAtTheEdgeOfTheStackBufferGoOutWhole) {
    // The fixed parts differ per command, so the lengths are shifted against each other. With an
    // argument of length - 12, SD adds 5 characters and spans 218 to 263, TG adds 12 and spans 225
    // to 270, and IW adds 31 and spans 244 to 289. Each of these passes 256.
    for (std::size_t length = 225; length <= 270; ++length) {
        SCOPED_TRACE(length);
        const vorn_string a(std::string(length - 12, 'a').c_str());
        const vorn_string one("1");
        const vorn_string empty;
        // The path "D" lengthens the file field by two characters, "D/", which moves the edge to
        // another part of the text.
        for (const char* path : {"", "D"}) {
            EXPECT_EQ(sentBy(path, [&](probe_script& s) { s.panelShow(a, "f", "p"); }),
                      reference::panelShow(path, a, "f", "p"));
            EXPECT_EQ(sentBy(path, [&](probe_script& s) { s.panelShow(one, a, empty); }),
                      reference::panelShow(path, one, a, empty));
        }
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.controlEnable(a, one); }), reference::control("CE", a, one));
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.controlDisable(one, a); }), reference::control("CD", one, a));
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.textPut(a, one, empty, one); }),
                  reference::textPut(a, one, empty, one));
        vorn_string out;
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.textGet(one, a, empty, out); }),
                  reference::textGet(one, a, empty));
        // Captures what infoWrite writes about long values; it must exist before that call.
        debug_capture quiet;
        // INT32_MIN twice gives the widest numbers, so the digits behind the value also fall near
        // the edge.
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.infoWrite(INT32_MIN, a, INT32_MIN, true); }),
                  reference::infoWrite(INT32_MIN, a, INT32_MIN, true));
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.instanceLookup(a, nullptr, nullptr); }),
                  reference::instanceLookup(a));
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.controlListGet(a, empty); }),
                  reference::controlListGet(a, empty));
    }
}

// A text longer than the stack buffer goes out whole from the heap.
TEST(CommandText, LongTextsGoOutWhole) {
    // With four copies of the text, TP is 4 * 200 + 12 = 812 characters even at the smallest
    // length. SD carries one copy and adds 5, so it runs from 205 over 260 and 261 to 100005.
    for (const std::size_t length : {std::size_t(200), std::size_t(255), std::size_t(256), std::size_t(100000)}) {
        SCOPED_TRACE(length);
        const std::string big(length, 'x');
        const vorn_string v(big.c_str());
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.textPut(v, v, v, v); }), reference::textPut(v, v, v, v));
        EXPECT_EQ(sentBy("", [&](probe_script& s) { s.instanceLookup(big.c_str(), nullptr, nullptr); }),
                  reference::instanceLookup(v));
    }
}

}  // namespace
