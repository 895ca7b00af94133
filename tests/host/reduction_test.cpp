// Delta debugging over steps, and the signatures it compares: parts found
// by predicates whose minimal failing parts are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "session/life_shrinker.h"
#include "session/reduction.h"
#include "session/scenario_shrinker.h"

namespace vorn_host {
namespace {

bool has_all(const std::vector<size_t>& part, const std::vector<size_t>& needed) {
    return std::all_of(needed.begin(), needed.end(),
                       [&](size_t n) { return std::find(part.begin(), part.end(), n) != part.end(); });
}

TEST(DeltaDebug, FindsTheStepsAFailureNeeds) {
    struct table_case {
        const char* name;
        size_t count;
        std::vector<size_t> needed;
    };
    const table_case cases[] = {
        {"one step among many", 60, {41}},
        {"the first and the last", 60, {0, 59}},
        {"a sequence spread out", 200, {3, 77, 78, 150}},
        {"every step", 7, {0, 1, 2, 3, 4, 5, 6}},
        {"two steps of two", 2, {0, 1}},
        {"one step of one", 1, {0}},
    };
    for (const table_case& c : cases) {
        std::set<std::vector<size_t>> played;
        const reduction r = delta_debug(c.count, [&](const std::vector<size_t>& part) {
            EXPECT_TRUE(played.insert(part).second) << c.name << ": a part played twice";
            EXPECT_TRUE(std::is_sorted(part.begin(), part.end())) << c.name << ": steps out of order";
            EXPECT_LT(part.size(), c.count) << c.name << ": the whole list played";
            return has_all(part, c.needed) ? part_verdict::fails : part_verdict::passes;
        });
        EXPECT_EQ(r.kept, c.needed) << c.name;
        EXPECT_FALSE(r.cut_short) << c.name;
        EXPECT_EQ(r.played, played.size()) << c.name;
    }
}

TEST(DeltaDebug, AFailureThatNeedsOrderStillEndsOneMinimal) {
    // Fails when a 5 comes before a 9 (any steps between): the same as a
    // set here, since order is kept; and leaving out any one step of the
    // result passes.
    const std::vector<size_t> kept = delta_debug(30, [](const std::vector<size_t>& part) {
        const auto five = std::find(part.begin(), part.end(), 5);
        return five != part.end() && std::find(five, part.end(), 9) != part.end() ? part_verdict::fails
                                                                                   : part_verdict::passes;
    }).kept;
    EXPECT_EQ(kept, (std::vector<size_t>{5, 9}));
}

TEST(DeltaDebug, OutOfTimeStopsWithTheSmallestFailingPartFound) {
    size_t plays = 0;
    const reduction r = delta_debug(100, [&](const std::vector<size_t>& part) {
        if (++plays > 8) return part_verdict::out_of_time;  // the 8th finds a smaller part
        return has_all(part, {10, 90}) ? part_verdict::fails : part_verdict::passes;
    });
    EXPECT_TRUE(r.cut_short);
    EXPECT_EQ(plays, 9u) << "nothing is played after time ran out";
    EXPECT_TRUE(has_all(r.kept, {10, 90})) << "what is kept still fails";
    EXPECT_LT(r.kept.size(), 100u) << "what was found before is kept";
}

TEST(FailureSignature, PositionsLeftOutTheRestCompared) {
    struct table_case {
        const char* text;
        const char* without;
    };
    const table_case cases[] = {
        {"reply \"x\" to TG '1' '1' 's' (event 55) was not handed back", "reply \"x\" to TG '1' '1' 's' (event #) was not handed back"},
        {"random seed 3, event 12: the factory returned null", "random seed 3, event #: the factory returned null"},
        {"a.scenario:4: reply (line 3) and (line 44)", "a.scenario:4: reply (line #) and (line #)"},
        {"during kind 4 number 12", "during kind 4 number 12"},
        {"an event 7x, a line", "an event #x, a line"},
        {"event  4, line x, event", "event  4, line x, event"},
    };
    for (const table_case& c : cases) EXPECT_EQ(without_positions(c.text), c.without) << c.text;

    session_summary crash;
    crash.outcome = session_summary::crashed;
    crash.error = "the process ended with SIGSEGV (signal 11) during kind 2 press 1";
    session_summary failed;
    failed.outcome = session_summary::failed;
    failed.error = crash.error;
    EXPECT_EQ(signature_of(crash, "ignored", "m.so").text, crash.error);
    EXPECT_EQ(signature_of(failed, "x (event 9)", "m.so").text, "x (event #)") << "a failed run: its first fault";
    EXPECT_NE(signature_of(crash, "", "m.so"), signature_of(failed, crash.error, "m.so")) << "another verdict, another signature";
}

stack_frame frame_in(const std::string& module, const std::string& function) {
    stack_frame f;
    f.module = module;
    f.function = function;
    return f;
}

// The same failure by its kind, and a crash or a hang by the function of
// the module it faulted in whatever the call it came in (the text names the
// call, which a reduction changes); without a named function, by the text.
TEST(FailureSignature, TheKindAndTheFaultingFunction) {
    auto ended = [](session_summary::outcome_kind outcome, std::vector<fault_id> ids, std::string error,
                    std::vector<stack_frame> stack) {
        session_summary s;
        s.outcome = outcome;
        s.problem_ids = std::move(ids);
        s.error = std::move(error);
        s.stack = std::move(stack);
        return s;
    };
    const std::string module = "/b/planted.so";
    const auto libc = frame_in("/lib/libc.so.6", "strlen");
    const auto fire = frame_in("/b/planted.so", "fire_armed(int)");
    const auto step = frame_in("/b/planted.so", "step(int)");
    const auto crash_in = [&](std::string during, std::vector<stack_frame> stack) {
        return ended(session_summary::crashed, {}, "the process ended with SIGSEGV (signal 11) during " + during, stack);
    };
    struct table_case {
        const char* what;
        session_summary a, b;
        std::string fault_a, fault_b;
        std::string module;
        bool same;
    };
    const table_case cases[] = {
        {"one function, another call", crash_in("kind 2 press \"1\"", {libc, fire, step}),
         crash_in("kind 1 device 3", {libc, fire}), "", "", module, true},
        {"another function of the module", crash_in("kind 2 press \"1\"", {libc, fire, step}),
         crash_in("kind 2 press \"1\"", {libc, step}), "", "", module, false},
        {"a Windows path names the same module", crash_in("x", {frame_in("Z:\\b\\planted.dll", "fire_armed")}),
         crash_in("y", {frame_in("Z:\\c\\planted.dll", "fire_armed")}), "", "", "/w/planted.dll", true},
        {"no function known: the text", crash_in("x", {frame_in(module, "")}), crash_in("y", {frame_in(module, "")}), "",
         "", module, false},
        {"no frame in the module: the text", crash_in("x", {libc}), crash_in("y", {libc}), "", "", module, false},
        {"the same hang", ended(session_summary::timed_out, {}, "no return within 1 s from a", {fire}),
         ended(session_summary::timed_out, {}, "no return within 1 s from b", {fire}), "", "", module, true},
        {"a crash is no hang", crash_in("x", {fire}), ended(session_summary::timed_out, {}, "x", {fire}), "", "", module,
         false},
        {"a protocol break is no crash", crash_in("x", {fire}),
         [&] {
             session_summary s = crash_in("x", {fire});
             s.protocol_broken = true;
             return s;
         }(),
         "", "", module, false},
        {"the same fault text, another kind",
         ended(session_summary::failed, {fault_id::reply_not_handed_back}, "", {}),
         ended(session_summary::failed, {fault_id::reply_held_past_event}, "", {}), "reply", "reply", module, false},
        {"the same kind, another text", ended(session_summary::failed, {fault_id::malformed_command}, "", {}),
         ended(session_summary::failed, {fault_id::malformed_command}, "", {}), "malformed command \"a\"",
         "malformed command \"b\"", module, false},
        {"the same kind and text at another event",
         ended(session_summary::failed, {fault_id::reply_not_handed_back}, "", {}),
         ended(session_summary::failed, {fault_id::reply_not_handed_back}, "", {}), "reply (event 4)", "reply (event 9)",
         module, true},
    };
    for (const table_case& c : cases) {
        const failure_signature a = signature_of(c.a, c.fault_a, c.module);
        const failure_signature b = signature_of(c.b, c.fault_b, c.module);
        EXPECT_EQ(a == b, c.same) << c.what;
    }
    const failure_signature named = signature_of(cases[0].a, "", module);
    EXPECT_EQ(named.function, "fire_armed(int)") << "the first frame in the module, past libc's";
    EXPECT_EQ(named.id, fault_id::crash);
}

// A scenario's steps as delta debugging takes them: each event or setup line
// with the expectations and show lines after it; the implied create and
// delete left to the parser.
TEST(ScenarioUnits, ExpectationsGoWithTheirEvent) {
    struct table_case {
        const char* name;
        const char* text;
        std::vector<std::string> fixed;
        std::vector<std::vector<std::string>> units;
    };
    const table_case cases[] = {
        {"implied create and delete", "number 1\nexpect none\npress 1\n", {}, {{"number 1", "expect none"}, {"press 1"}}},
        {"setup, then events", "slot 1 2 x\nreply TG* -> y\ncreate\nexpect PS '1' 'p'\nshow\ndelete\n", {},
         {{"slot 1 2 x"}, {"reply TG* -> y"}, {"create", "expect PS '1' 'p'", "show"}, {"delete"}}},
        {"an expectation before any step", "expect none\nnumber 2\n", {"expect none"}, {{"number 2"}}},
        {"two scripts", "create\ndelete\ncreate\nnumber 3\n", {}, {{"create"}, {"delete"}, {"create"}, {"number 3"}}},
    };
    for (const table_case& c : cases) {
        const scenario_parse parsed = parse_scenario("a.scenario", c.text);
        ASSERT_TRUE(parsed.ok) << c.name << ": " << parsed.error;
        const scenario_units got = units_of(parsed.content);
        EXPECT_EQ(got.fixed, c.fixed) << c.name;
        EXPECT_EQ(got.units, c.units) << c.name;
    }
}

TEST(ScenarioUnits, TheScenariosLinesLeftOutOfItsErrors) {
    struct table_case {
        const char* text;
        const char* without;
    };
    const table_case cases[] = {
        {"a.scenario:12: the factory of m.so returned null", "a.scenario:#: the factory of m.so returned null"},
        {"x (shown by a.scenario:3) and a.scenario:40", "x (shown by a.scenario:#) and a.scenario:#"},
        {"b.scenario:3: other file", "b.scenario:3: other file"},
        {"a.scenario: no line", "a.scenario: no line"},
    };
    for (const table_case& c : cases) EXPECT_EQ(without_lines_of("a.scenario", c.text), c.without) << c.text;
}

}  // namespace
}  // namespace vorn_host
