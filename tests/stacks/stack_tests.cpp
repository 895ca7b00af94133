// Stacks and fault identifiers: the relay's stack frame read back with
// every bound checked, llvm-symbolizer's answer read into frames, the words
// a frame and a stack are shown in, the identifier of every fault the
// session words and of every verdict, and both reports carrying them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/stack_trace.h"
#include "relay/protocol.h"
#include "relay/stack_symbolizer.h"
#include "reports/json_report.h"
#include "reports/junit_report.h"
#include "session/fault_ids.h"

using namespace vorn_host;

namespace {

stack_frame frame(const std::string& module, uint64_t offset, const std::string& function = "",
                  const std::string& file = "", int line = 0) {
    stack_frame f;
    f.module = module;
    f.offset = offset;
    f.function = function;
    f.file = file;
    f.line = line;
    return f;
}

// --- the relay's stack frame ------------------------------------------------

TEST(StackFrame, RoundTripsModulesAndOffsets) {
    relay::writer w;
    // Three shapes of module name go through the wire form: a slash path, an empty name and a
    // backslash path. The empty one must come back empty and must not shift the frame after it.
    w.stack(true, {frame("/x/planted.so", 0x1139), frame("", 0xdeadbeef), frame("Z:\\m\\planted.dll", 0x10)});
    relay::reader in(w.bytes().data(), w.bytes().size());
    relay::frame f;
    // ASSERT rather than EXPECT, since the lines below index into f.stack and mean nothing if the
    // read failed.
    ASSERT_TRUE(in.next(f)) << in.error();
    EXPECT_EQ(f.type, relay::frame_type::stack);
    EXPECT_TRUE(f.crashed);
    ASSERT_EQ(f.stack.size(), 3u);
    EXPECT_EQ(f.stack[0].module, "/x/planted.so");
    EXPECT_EQ(f.stack[0].offset, 0x1139u);
    EXPECT_EQ(f.stack[1].module, "");
    EXPECT_EQ(f.stack[2].module, "Z:\\m\\planted.dll");
    // One call of next() must use up the bytes of the one frame written, with nothing left behind.
    EXPECT_TRUE(in.at_end());
    // Cut to its bounds on writing: frames and a module name's length.
    std::vector<stack_frame> many(stack_frame_limit + 5, frame(std::string(stack_module_name_limit + 9, 'm'), 1));
    // The writer shortens what the reader would refuse, so the oversized stack still reads back:
    // 69 frames go in and 64 come out, and a name of 4105 characters comes out with 4096.
    relay::writer big;
    big.stack(false, many);
    relay::reader again(big.bytes().data(), big.bytes().size());
    // f still holds the first message here. A crashed flag that stays true, or a stack of 3 + 64
    // frames, would show that next() adds to old contents instead of replacing them.
    ASSERT_TRUE(again.next(f)) << again.error();
    EXPECT_FALSE(f.crashed);
    EXPECT_EQ(f.stack.size(), stack_frame_limit);
    EXPECT_EQ(f.stack[0].module.size(), stack_module_name_limit);
}

// A stack frame's payload as a child could forge it.
std::vector<uint8_t> forged(uint8_t flag, int32_t count, const std::vector<std::pair<std::string, uint64_t>>& frames,
                            size_t extra = 0) {
    // The payload is the flag byte, a 4-byte count, then per frame a 4-byte name length, the name
    // and an 8-byte offset. The count is a separate argument, so it can disagree with the frames
    // that follow.
    std::vector<uint8_t> payload{flag};
    // Lowest byte first, whatever the machine's own order: 65 becomes 41 00 00 00 in hex.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // The cast keeps the bit pattern, so a count of -1 is sent as four ff bytes and the reader has
    // to see it as negative.
    u32(static_cast<uint32_t>(count));
    for (const auto& f : frames) {
        u32(static_cast<uint32_t>(f.first.size()));
        payload.insert(payload.end(), f.first.begin(), f.first.end());
        for (int i = 0; i < 8; ++i) payload.push_back(static_cast<uint8_t>(f.second >> (8 * i)));
    }
    // The extra zeros are added before the length is taken, so they count as part of this frame
    // and not as the start of a next one.
    payload.insert(payload.end(), extra, 0);
    // The envelope is a type byte and a 4-byte payload length, and that length is kept truthful so
    // that the fault lies inside the payload. One frame named "a.so" gives 1 + 4 + 4 + 4 + 8 = 21
    // payload bytes, 26 with the envelope.
    std::vector<uint8_t> message{static_cast<uint8_t>(relay::frame_type::stack)};
    const uint32_t length = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) message.push_back(static_cast<uint8_t>(length >> (8 * i)));
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

TEST(StackFrame, RefusesWhatBreaksItsBounds) {
    struct bad {
        const char* what;
        std::vector<uint8_t> message;
        const char* error;
    };
    // The first case counts 65 frames but carries none. Its expected error names the count, so the
    // count has to be checked before frames are read; otherwise the answer would be that the data
    // runs past its end. The long name is present in full, 4097 bytes, so only the bound is
    // broken.
    const std::vector<bad> cases = {
        {"too many frames", forged(1, static_cast<int32_t>(stack_frame_limit) + 1, {}), "a stack of 65 frames (at most 64)"},
        {"a negative count", forged(1, -1, {}), "a stack of -1 frames"},
        {"a flag out of range", forged(2, 0, {}), "a flag holds 2"},
        {"fewer frames than counted", forged(0, 2, {{"a.so", 1}}), "runs past the end of its frame"},
        {"bytes left over", forged(0, 1, {{"a.so", 1}}, 3), "a stack frame with 3 bytes left over"},
        {"a module name too long", forged(0, 1, {{std::string(stack_module_name_limit + 1, 'x'), 1}}),
         "a stack frame's module name of 4097 bytes"},
    };
    for (const bad& c : cases) {
        relay::reader in(c.message.data(), c.message.size());
        relay::frame f;
        EXPECT_FALSE(in.next(f)) << c.what;
        // Only part of the error has to match, so the reader may put more words around it.
        EXPECT_NE(in.error().find(c.error), std::string::npos) << c.what << ": " << in.error();
    }
}

// --- llvm-symbolizer's answer -----------------------------------------------

TEST(Symbolizer, ReadsFunctionsAndLinesAndLeavesTheUnknown) {
    std::vector<stack_frame> frames(4);
    // The answers are written through these pointers, in this order. The vector they point into
    // has its full size from the start, because growing it could move the frames and leave the
    // pointers dangling.
    std::vector<stack_frame*> order{&frames[0], &frames[1], &frames[2], &frames[3]};
    // An answer is a function line, a line of file, line and column, and a blank line. In
    // planted.cpp:38:14 the 38 is the line and the 14 the column, which is not kept.
    relay::read_symbolizer_output("fire_armed(int)\n/src/tests/stacks/planted.cpp:38:14\n\n"
                                  "??\n??:0:0\n\n"
                                  "frame_only\n??:0:0\n\n"
                                  "c:\\src\\planted.cpp\nc:\\src\\planted.cpp:42:0\n\n",
                                  order);
    EXPECT_EQ(frames[0].function, "fire_armed(int)");
    EXPECT_EQ(frames[0].file, "/src/tests/stacks/planted.cpp");
    EXPECT_EQ(frames[0].line, 38);
    // The question marks must turn into empty fields, since an empty function is what makes the
    // shown text fall back to module and offset.
    EXPECT_EQ(frames[1].function, "");
    EXPECT_EQ(frames[1].file, "");
    EXPECT_EQ(frames[2].function, "frame_only");
    EXPECT_EQ(frames[2].line, 0);
    EXPECT_EQ(frames[3].file, "c:\\src\\planted.cpp");  // a drive letter's colon is no line
    EXPECT_EQ(frames[3].line, 42);
    // An answer cut short names what it holds and nothing more.
    std::vector<stack_frame> two(2);
    std::vector<stack_frame*> both{&two[0], &two[1]};
    // The location line is missing here, so the answer to the first frame is incomplete and its
    // function name is expected to be dropped, not half filled in.
    relay::read_symbolizer_output("only_one\n", both);
    EXPECT_EQ(two[0].function, "");
    EXPECT_EQ(two[1].function, "");
}

// --- what a frame and a stack are shown as -------------------------------

TEST(StackText, NamesWhatIsKnownAndOffsetsTheRest) {
    // text is what frame_text() must give, the short form; line is what stack_frame_line() must
    // give, which adds the module and offset.
    struct row {
        stack_frame f;
        const char* text;
        const char* line;
    };
    // Directories are dropped at a slash or a backslash. Without a file there is no bracketed
    // place, without a function both forms are the same module and offset, and without a module a
    // question mark takes its place.
    const std::vector<row> rows = {
        {frame("/b/planted.so", 0x1139, "fire_armed(int)", "/src/planted.cpp", 38), "fire_armed(int) (planted.cpp:38)",
         "fire_armed(int) (planted.cpp:38) in planted.so+0x1139"},
        {frame("/b/planted.so", 0x20, "step", "", 0), "step", "step in planted.so+0x20"},
        {frame("/lib/libc.so.6", 0x9a8b0), "libc.so.6+0x9a8b0", "libc.so.6+0x9a8b0"},
        {frame("Z:\\b\\planted.dll", 0x1010, "spin_forever", "c:\\src\\planted.cpp", 42), "spin_forever (planted.cpp:42)",
         "spin_forever (planted.cpp:42) in planted.dll+0x1010"},
        {frame("", 0x7fff0010), "?+0x7fff0010", "?+0x7fff0010"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(frame_text(r.f), r.text);
        EXPECT_EQ(stack_frame_line(r.f), r.line);
    }
    std::vector<stack_frame> stack;
    for (int i = 0; i < 6; ++i) stack.push_back(frame("m.so", static_cast<uint64_t>(i), "f" + std::to_string(i)));
    // Six frames with a limit of 3: f0, f1 and f2 are named, and a closing mark tells that more
    // were left out.
    EXPECT_EQ(stack_line(stack, 3), "f0 \xE2\x86\x90 f1 \xE2\x86\x90 f2 \xE2\x86\x90 \xE2\x80\xA6");
    stack.resize(2);
    // Two frames fit within the limit of 3, so the closing mark must be gone.
    EXPECT_EQ(stack_line(stack, 3), "f0 \xE2\x86\x90 f1");
}

// --- identifiers --------------------------------------------------------------

TEST(FaultIds, EveryFaultTheSessionWords) {
    // Several wordings overlap, so a loose search would pick the wrong identifier: the PS row
    // contains "never handed back" yet is hand-back-not-returnable. Words that fit no known fault
    // get the general "fault". A reworded session message needs its row changed here too.
    const std::vector<std::pair<std::string, const char*>> rows = {
        {"reply \"x\" to TG '1' (line 3) was not handed back by the end of its event", "reply-held-past-event"},
        {"reply \"x\" to TG '1' (line 3) was never handed back", "reply-not-handed-back"},
        {"handed back \"12\" a second time", "double-hand-back"},
        {"handed back \"12\"; a reply to PS is never handed back", "hand-back-not-returnable"},
        {"handed back 0x1234, a pointer the host never gave out", "foreign-hand-back"},
        {"returned 0x10 for kind 4; only kind 3 may return a buffer", "pointer-returned"},
        {"returned for kind 3 a buffer the host owns (the command text itself); the host does not hand it back",
         "host-buffer-returned"},
        {"returned 0x10 for kind 5; a release returns null", "release-not-null"},
        {"the script was deleted without sending AS", "deleted-without-as"},
        {"sent AS while the script is not being deleted", "early-as"},
        {"more than 10000 device reports for one event: the component and the device keep answering each other",
         "report-storm"},
        {"the component called the host (kind 0) outside a call from the host", "call-outside-call"},
        {"the component called the host (command \"CE\") after sending AS", "call-after-as"},
        {"the component called the host with kind 3; a component sends only kind 0 (commands) and kind 5 (hand-backs)",
         "unknown-host-call"},
        {"sent a null command text", "null-command"},
        {"sent a command text longer than 16777216 bytes", "command-too-long"},
        {"malformed command \"hello\": unknown command", "malformed-command"},
        {"the lock's promise: IW 1 '0' written while locked", "broken-promise"},
        {"vorn-host made a line that is not one of the language: x (y)", "host-error"},
        {"something new", "fault"},
        // The component's own texts sit inside the words: they cannot pass
        // one fault off as another.
        {"reply \" a second time\" to TG '1' (line 3) was never handed back", "reply-not-handed-back"},
        {"handed back \", a pointer the host never gave out\" a second time", "double-hand-back"},
    };
    // EXPECT_STREQ compares the characters; comparing the two pointers would say nothing about the
    // text.
    for (const auto& r : rows) EXPECT_STREQ(fault_id(r.first), r.second) << r.first;
}

TEST(FaultIds, EveryVerdict) {
    struct row {
        session_summary::outcome_kind outcome;
        std::string error;
        std::vector<std::string> problem_ids;
        const char* id;
    };
    // A failed session takes the identifier of its fault ahead of the failed expectation listed
    // after it. The crashed outcome has two identifiers, told apart by the error's words: a broken
    // relay protocol is protocol-broken, a signal is crash.
    const std::vector<row> rows = {
        {session_summary::passed, "", {}, ""},
        {session_summary::failed, "", {"foreign-hand-back", expectation_failed_id}, "foreign-hand-back"},
        {session_summary::failed, "", {expectation_failed_id}, "expectation-failed"},
        {session_summary::null_script, "x: the factory returned null", {}, "null-script"},
        {session_summary::bad_input, "p1.vorn_ui:3: bad", {}, "bad-input"},
        {session_summary::crashed, "the process ended with SIGSEGV (signal 11) during x", {}, "crash"},
        {session_summary::crashed, "the child process broke the relay protocol during x: y", {}, "protocol-broken"},
        {session_summary::timed_out, "no return within 1 s from x", {}, "timeout"},
        {session_summary::not_started, "the relay did not load the module", {}, "not-started"},
    };
    for (const row& r : rows) {
        session_summary s;
        s.outcome = r.outcome;
        s.error = r.error;
        s.problem_ids = r.problem_ids;
        EXPECT_EQ(verdict_id(s), r.id) << r.error;
    }
}

// --- the reports ----------------------------------------------------------------

session_summary crashed_with_stack() {
    // Shared by the JSON and the JUnit test. One frame has its function and line and the other has
    // only module and offset, so both reports must cope with the two together.
    session_summary s;
    s.outcome = session_summary::crashed;
    s.file = "c.scenario";
    s.error = "the process ended with SIGSEGV (signal 11) during kind 2 press \"1\"";
    s.stack = {frame("/b/planted.so", 0x1139, "fire_armed(int)", "/src/planted.cpp", 38), frame("/lib/libc.so.6", 0x20)};
    return s;
}

TEST(StackReports, JsonCarriesIdsAndFrames) {
    std::ostringstream out;
    json_report report(out);
    session_config config;
    // The events come in session order. The fault is sent after its step began and before the end,
    // so it belongs to that step.
    report.on(ev::began{"c.scenario", config});
    report.on(ev::step_began{step_kind::press, 2, "press 1"});
    report.on(ev::fault{"c.scenario:2", "handed back 0x10, a pointer the host never gave out", "foreign-hand-back"});
    report.on(ev::ended{crashed_with_stack()});
    std::istringstream lines(out.str());
    std::string step_line, verdict_line;
    // The step's line must come first and the verdict's second; the start of the session and the
    // fault are not expected to have lines of their own.
    std::getline(lines, step_line);
    std::getline(lines, verdict_line);
    const nlohmann::json step = nlohmann::json::parse(step_line);
    EXPECT_EQ(step["faults"][0]["id"], "foreign-hand-back");
    const nlohmann::json verdict = nlohmann::json::parse(verdict_line);
    EXPECT_EQ(verdict["id"], "crash");
    ASSERT_EQ(verdict["stack"].size(), 2u);
    const nlohmann::json first = {
        {"module", "/b/planted.so"}, {"offset", "0x1139"}, {"function", "fire_armed(int)"}, {"file", "/src/planted.cpp"}, {"line", 38}};
    EXPECT_EQ(verdict["stack"][0], first);
    // Whole objects are compared, so a frame without symbols must leave out function, file and
    // line altogether; an empty string or a 0 there would fail. The offset is hexadecimal text,
    // not a number.
    const nlohmann::json second = {{"module", "/lib/libc.so.6"}, {"offset", "0x20"}};
    EXPECT_EQ(verdict["stack"][1], second);
}

TEST(StackReports, JunitCarriesTheIdAndTheStack) {
    junit_report report("planted.so");
    session_config config;
    report.on(ev::began{"c.scenario", config});
    report.on(ev::ended{crashed_with_stack()});
    // A second session in the same report, failed without a crash, shows that its identifier comes
    // from problem_ids. The entries of problems and problem_ids belong together by position.
    session_summary failed;
    failed.outcome = session_summary::failed;
    failed.file = "f.scenario";
    failed.faults = 1;
    failed.problems = {"f.scenario:3: reply \"x\" to TG '1' (line 3) was never handed back"};
    failed.problem_ids = {"reply-not-handed-back"};
    report.on(ev::began{"f.scenario", config});
    report.on(ev::ended{failed});
    // Taken after both sessions have ended, so one document holds both results.
    const std::string xml = report.xml();
    // The match includes the line break and the six spaces, so a change of indentation or of the
    // order of properties and error fails here.
    EXPECT_NE(xml.find("<properties><property name=\"fault\" value=\"crash\"/></properties>\n      <error type=\"crashed\""),
              std::string::npos)
        << xml;
    // The line breaks are expected as &#10; because an XML parser turns a bare line break inside
    // an attribute into a space. The short stack line comes first, then the full frames, indented
    // by two spaces.
    EXPECT_NE(xml.find("crashed in fire_armed(int) (planted.cpp:38) \xE2\x86\x90 libc.so.6+0x20&#10;the stack:&#10;"
                       "  fire_armed(int) (planted.cpp:38) in planted.so+0x1139&#10;  libc.so.6+0x20&#10;"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<property name=\"fault\" value=\"reply-not-handed-back\"/>"), std::string::npos) << xml;
}

}  // namespace
