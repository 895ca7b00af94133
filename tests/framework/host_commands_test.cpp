// The host commands: exact texts, reply handling and the no-host results.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "debug_capture.h"
#include "probe_script.h"
#include "recording_host.h"

namespace {

using vorn_test::debug_capture;
using vorn_test::probe_script;
using vorn_test::recording_host;

// Pins the command texts a script sends and what its operations make of the replies. The usual
// course is to program a recording_host with a reply, run one operation on a probe_script, then
// compare the result, the sent texts and the list of replies handed back. Replies to TG, SD and XI
// are owed back to the host once, while the other commands' replies are not returned. A
// debug_capture collects debugger output and must exist before the operation that may write it.
// Scripts built with a null host show the result each operation falls back to.
struct text_case {
    const char* label;
    const char* path;
    // Runs against a script built for this row alone, so a row may call an operation without
    // regard to the others.
    std::function<void(probe_script&)> operation;
    // The complete command, compared as a whole and not by prefix.
    const char* text;
};

// The rows fix the formatting rules. Texts stand in single quotes and numbers stand bare;
// arguments go in as they are, so a path ending in a slash gives "D:/pnl//p1.vorn_ui" and inner
// quotes are not escaped. A %1 or %2 inside an argument stays literal, which would break if
// arguments were filled in one after another over the growing text.
std::vector<text_case> textCases() {
    return {
        {"PS with path", "D:/pnl", [](probe_script& s) { s.panelShow("1", "p1.vorn_ui", ""); },
         "PS '1' 'D:/pnl/p1.vorn_ui'"},
        {"PS with empty path", "", [](probe_script& s) { s.panelShow("1", "p1.vorn_ui", ""); },
         "PS '1' 'p1.vorn_ui'"},
        {"PS with params", "D:/pnl", [](probe_script& s) { s.panelShow("1", "p1.vorn_ui", "x"); },
         "PS '1' 'D:/pnl/p1.vorn_ui' 'x'"},
        {"PS path ending in /", "D:/pnl/",
         [](probe_script& s) { s.panelShow("1", "p1.vorn_ui", ""); }, "PS '1' 'D:/pnl//p1.vorn_ui'"},
        {"PS backslash path keeps /", "C:\\pnl",
         [](probe_script& s) { s.panelShow("2", "p.ui", "%1"); }, "PS '2' 'C:\\pnl/p.ui' '%1'"},
        {"CE", "", [](probe_script& s) { s.controlEnable("1", "1"); }, "CE '1' '1'"},
        {"CD", "", [](probe_script& s) { s.controlDisable("1", "alm_2"); }, "CD '1' 'alm_2'"},
        {"TP", "",
         [](probe_script& s) { s.textPut("statesheet", "dest_locked", "1", "1"); },
         "TP 'statesheet=dest_locked' '1' '1'"},
        {"TP quotes and placeholders pass unchanged", "",
         [](probe_script& s) { s.textPut("a", "it's %1", "p'1", "%2"); },
         "TP 'a=it's %1' 'p'1' '%2'"},
        {"TP empty value", "", [](probe_script& s) { s.textPut("alarm", "", "1", "alm_1"); },
         "TP 'alarm=' '1' 'alm_1'"},
        {"TG", "",
         [](probe_script& s) {
             // Only there to receive the answer; this row is about the text sent.
             vorn_string v;
             s.textGet("value", "1", "alm_3", v);
         },
         "TG '1' 'alm_3' 'value'"},
        {"IW flag false", "", [](probe_script& s) { s.infoWrite(12, "1", 5, false); },
         "IW 12 '1' 5 0"},
        {"IW flag true", "", [](probe_script& s) { s.infoWrite(12, "1", 5, true); },
         "IW 12 '1' 5 1"},
        {"IW never substitutes in the value", "",
         [](probe_script& s) { s.infoWrite(12, "%1", 5, false); }, "IW 12 '%1' 5 0"},
        {"IW value with %2 and a quote", "",
         [](probe_script& s) { s.infoWrite(-3, "a'%2'b", 0, true); }, "IW -3 'a'%2'b' 0 1"},
        {"IW extremes", "", [](probe_script& s) { s.infoWrite(INT32_MIN, "", INT32_MAX, false); },
         "IW -2147483648 '' 2147483647 0"},
        {"IR add", "", [](probe_script& s) { s.infoRegister(12, 5, 5, true); }, "IR 12 5 5 'ADD'"},
        {"IR without add", "", [](probe_script& s) { s.infoRegister(12, 5, 5, false); },
         "IR 12 5 5"},
        {"IR extremes", "",
         [](probe_script& s) { s.infoRegister(INT32_MIN, INT32_MAX, -1, true); },
         "IR -2147483648 2147483647 -1 'ADD'"},
        {"IP", "", [](probe_script& s) { s.infoPoll(12, 5, 5); }, "IP 12 5 5"},
        {"IP extremes", "", [](probe_script& s) { s.infoPoll(INT32_MIN, 0, INT32_MAX); },
         "IP -2147483648 0 2147483647"},
        {"SD", "", [](probe_script& s) { s.instanceLookup("main", nullptr, nullptr); },
         "SD 'main'"},
        {"SD quote passes unchanged", "",
         [](probe_script& s) { s.instanceLookup("a'b %2", nullptr, nullptr); }, "SD 'a'b %2'"},
        {"XI", "", [](probe_script& s) { s.controlListGet("1", "alm_"); }, "XI '1' 'alm_'"},
    };
}

// Each operation sends exactly its text, whether the host answers null or a
// text; replies to TG, SD and XI are handed back once, all others never (the
// recording host's ledger checks both).
TEST(HostCommands, EachOperationSendsItsExactText) {
    for (const bool answer : {false, true}) {
        // The returned vector is a temporary that the range-for keeps alive for the whole loop, so
        // c stays valid.
        for (const text_case& c : textCases()) {
            SCOPED_TRACE(std::string(c.label) + (answer ? ", host answers" : ", host answers null"));
            recording_host host;
            if (answer)
                for (const char* code : {"PS", "CE", "CD", "TP", "TG", "IW", "IR", "IP", "SD", "XI"})
                    host.replyPrefix(code, "ok");
            {
                // The script's destructor sends "AS", so the checks sit inside this block, where
                // the log holds the operation's command and nothing more.
                probe_script script(&host, c.path);
                c.operation(script);
                EXPECT_EQ(host.sent(), std::vector<std::string>{c.text});
                // The first two letters are the command code. A null answer leaves nothing to
                // return, so those passes take the other branch even for TG, SD and XI.
                if (answer && (std::string(c.text).compare(0, 2, "TG") == 0 ||
                               std::string(c.text).compare(0, 2, "SD") == 0 ||
                               std::string(c.text).compare(0, 2, "XI") == 0))
                    EXPECT_EQ(host.handedBack(), std::vector<std::string>{c.text});
                else
                    EXPECT_TRUE(host.handedBack().empty());
            }
        }
    }
}

TEST(HostCommands, PanelShowTellsWhetherTheHostReplied) {
    recording_host host;
    probe_script script(&host, "D:/pnl");
    // No reply is programmed yet, so the host answers null and the panel counts as not shown.
    EXPECT_FALSE(script.panelShow("1", "p1.vorn_ui", ""));
    host.replyPrefix("PS", "");
    EXPECT_TRUE(script.panelShow("1", "p1.vorn_ui", ""));  // an empty reply is a reply
    host.replyPrefix("PS", "1");
    EXPECT_TRUE(script.panelShow("1", "p1.vorn_ui", ""));
    // Two of the three calls got a reply, yet neither is returned: panelShow only looks at whether
    // the pointer is null.
    EXPECT_TRUE(host.handedBack().empty());
}

// One TG exchange: the property asked for, the host's reply, and the expected output text and
// debugger trace.
struct get_case {
    const char* label;
    // "all" is special: the reply is then taken whole, with no check of its name.
    const char* property;
    const char* reply;  // null: no reply
    const char* out;
    const char* trace;  // what the debugger output shows, "" for nothing
};

TEST(HostCommands, TextGetReadsTheRepliedProperty) {
    // The reply is split at its first equals sign, so "value=a=b" gives "a=b", and "value" alone
    // gives an empty text. The name must match exactly, case included; otherwise the output is
    // emptied and a trace written. A null reply empties the output without a trace.
    const get_case cases[] = {
        {"matching", "value", "value=2", "2", ""},
        {"matching, empty value", "value", "value=", "", ""},
        {"value holds =", "value", "value=a=b", "a=b", ""},
        {"no = in the reply", "value", "value", "", ""},
        {"mismatching", "value", "state=2", "",
         "textGet: value returned \"state\" was not the value requested \"value\" (value returned "
         "was \"state=2\" from control \"alm_3\", on panel \"1\")"},
        {"case differs", "value", "Value=2", "",
         "textGet: value returned \"Value\" was not the value requested \"value\" (value returned "
         "was \"Value=2\" from control \"alm_3\", on panel \"1\")"},
        {"empty reply", "value", "", "",
         "textGet: value returned \"\" was not the value requested \"value\" (value returned was "
         "\"\" from control \"alm_3\", on panel \"1\")"},
        {"all takes the reply unchanged", "all", "a=1", "a=1", ""},
        {"all with an empty reply", "all", "", "", ""},
        {"null reply", "value", nullptr, "", ""},
        {"null reply for all", "all", nullptr, "", ""},
    };
    for (const get_case& c : cases) {
        SCOPED_TRACE(c.label);
        recording_host host;
        debug_capture debug;
        probe_script script(&host, "");
        host.replyPrefix("TG", c.reply);
        // Starts non-empty so that a path which forgets to write the output shows up as "stale".
        vorn_string out = "stale";
        script.textGet(c.property, "1", "alm_3", out);
        EXPECT_STREQ(out.c_str(), c.out);
        EXPECT_EQ(debug.text(), c.trace);
        // A mismatch is reported in one write, not piece by piece.
        EXPECT_LE(debug.writes().size(), 1u);
        EXPECT_EQ(host.sent().size(), 1u);  // the trace goes nowhere near the host
        // The reply goes back on a mismatch as well, so the hand-back must not depend on the
        // outcome.
        EXPECT_EQ(host.handedBack().size(), c.reply != nullptr ? 1u : 0u);
    }
}

TEST(HostCommands, TextGetMayWriteIntoItsOwnArgument) {
    recording_host host;
    probe_script script(&host, "");
    host.replyPrefix("TG", "value=9");
    vorn_string property = "value";
    // Input and output are the same object. If textGet emptied the output before it had finished
    // with the property name, it would compare the reply against an empty name and lose the 9.
    script.textGet(property, "1", "alm_3", property);
    EXPECT_STREQ(property.c_str(), "9");
}

TEST(HostCommands, DebugOutFillsNinePlaceholdersInTurn) {
    recording_host host;
    probe_script script(&host, "");
    debug_capture debug;
    script.debugOut("%1|%2|%3|%4|%5|%6|%7|%8|%9", "a", "b", "c", "d", "e", "f", "g", "h", "i");
    // The digit picks the argument, not the position in the text, so x and y come out swapped.
    script.debugOut("[%2 %1]", "x", "y");
    script.debugOut("plain");
    // A placeholder used twice is filled both times.
    script.debugOut("%1-%1", "z");
    // Four calls, four entries: each call makes one write and adds no newline.
    EXPECT_EQ(debug.writes(),
              (std::vector<std::string>{"a|b|c|d|e|f|g|h|i", "[y x]", "plain", "z-z"}));
    EXPECT_TRUE(host.sent().empty());
}

TEST(HostCommands, InfoWriteWarnsAbove256CharactersAndStillSendsAll) {
    const std::string warning = "The IW string is too long (max 256 chars)\n";
    // 256 and 257 sit on either side of the limit: the first is silent, the second warns.
    for (const std::size_t length : {std::size_t(0), std::size_t(256), std::size_t(257),
                                     std::size_t(1000)}) {
        SCOPED_TRACE(length);
        const std::string value(length, 'v');
        const std::string expected = length > 256 ? warning : "";
        {
            recording_host host;
            debug_capture debug;
            probe_script script(&host, "");
            script.infoWrite(12, value.c_str(), 5, false);
            EXPECT_EQ(debug.text(), expected);
            // The warning changes nothing in the command; even 1000 characters go out uncut.
            EXPECT_EQ(host.sent(), std::vector<std::string>{"IW 12 '" + value + "' 5 0"});
        }
        {
            debug_capture debug;
            probe_script script(nullptr, "");
            script.infoWrite(12, value.c_str(), 5, false);
            EXPECT_EQ(debug.text(), expected);  // warned even without a host
        }
    }
}

// One SD reply with the return value and the two numbers expected from it.
struct lookup_case {
    const char* label;
    const char* reply;  // null: no reply
    bool found;
    int32_t device;
    int32_t second;
};

TEST(HostCommands, InstanceLookupReadsTokensZeroAndOne) {
    // Numbers are read from the front of a token, so "5x" gives 5 and "abc" gives 0. In "'7' '3'"
    // the text before the first quote counts as an empty token 0, which moves 7 into second.
    // 4294967308 is 2^32 + 12, so plain truncation would yield 12; INT32_MAX shows that the value
    // is clamped.
    const lookup_case cases[] = {
        {"unquoted", "7 3", true, 7, 3},
        {"quoted: token 0 is empty", "'7' '3'", true, 0, 7},
        {"empty reply", "", true, 0, 0},
        {"one token", "12", true, 12, 0},
        {"negative and more tokens", "-4 9 1", true, -4, 9},
        {"not numbers", "abc 5x", true, 0, 5},
        {"32-bit limits", "2147483647 -2147483648", true, INT32_MAX, INT32_MIN},
        {"beyond 32 bits saturates", "4294967308 -99999999999", true, INT32_MAX, INT32_MIN},
        {"null reply", nullptr, false, 0, 0},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.label);
        recording_host host;
        probe_script script(&host, "");
        host.reply("SD 'main'", c.reply);
        // 99 appears in no row, so it reveals an output left unwritten; after a null reply both
        // must be 0.
        int32_t device = 99;
        int32_t second = 99;
        // An empty reply still counts as found; only a null one means not found.
        EXPECT_EQ(script.instanceLookup("main", &device, &second), c.found);
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(host.handedBack().size(), c.reply != nullptr ? 1u : 0u);
    }
}

TEST(HostCommands, InstanceLookupTakesEitherOutputAlone) {
    recording_host host;
    probe_script script(&host, "");
    host.replyPrefix("SD", "7 3");
    int32_t device = 99;
    int32_t second = 99;
    EXPECT_TRUE(script.instanceLookup("a", &device, nullptr));
    EXPECT_TRUE(script.instanceLookup("b", nullptr, &second));
    EXPECT_TRUE(script.instanceLookup("c", nullptr, nullptr));
    EXPECT_EQ(device, 7);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(host.handedBack().size(), 3u);  // read or not, each reply goes back
}

TEST(HostCommands, ControlListGetListsTheRepliedIds) {
    recording_host host;
    probe_script script(&host, "");
    host.reply("XI '1' 'alm_'", "alm_1,alm_2");
    // The reply is split at its commas, in order.
    const vorn_stringlist controls = script.controlListGet("1", "alm_");
    ASSERT_EQ(controls.count(), 2u);
    EXPECT_STREQ(controls.at(0).c_str(), "alm_1");
    EXPECT_STREQ(controls.at(1).c_str(), "alm_2");

    // A new reply for the same text replaces the earlier one, so the same query can be repeated
    // with other answers.
    host.reply("XI '1' 'alm_'", nullptr);
    EXPECT_EQ(script.controlListGet("1", "alm_").count(), 0u);
    host.reply("XI '1' 'alm_'", "");
    // An empty reply gives an empty list, not a list holding one empty id.
    EXPECT_EQ(script.controlListGet("1", "alm_").count(), 0u);
    host.reply("XI '1' 'alm_'", "alm_9");
    EXPECT_EQ(script.controlListGet("1", "alm_").count(), 1u);
    EXPECT_EQ(host.handedBack().size(), 3u);  // the null reply is not handed back
}

TEST(HostCommands, WithoutHostEveryOperationHasItsFailureResult) {
    debug_capture debug;
    probe_script script(nullptr, "D:/pnl");
    // Without a host panelShow answers true, although a host that answers null makes it false.
    EXPECT_TRUE(script.panelShow("1", "p1.vorn_ui", "x"));
    script.controlEnable("1", "1");
    script.controlDisable("1", "1");
    script.textPut("a", "b", "1", "1");
    vorn_string out = "stale";
    script.textGet("value", "1", "1", out);
    EXPECT_STREQ(out.c_str(), "");
    script.infoWrite(12, "1", 5, true);
    script.infoRegister(12, 5, 5, true);
    script.infoPoll(12, 5, 5);
    int32_t device = 99;
    int32_t second = 99;
    // The lookup fails, but its outputs are still set to 0, as after a null reply.
    EXPECT_FALSE(script.instanceLookup("main", &device, &second));
    EXPECT_EQ(device, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(script.controlListGet("1", "alm_").count(), 0u);
    script.alarmAction("ack");
    // Missing the host is not reported to the debugger, and the one-character value stays far
    // below the length that makes infoWrite warn.
    EXPECT_EQ(debug.text(), "");
}

}  // namespace
