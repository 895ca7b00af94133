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

// True when each needed step is somewhere in the part; order and extra steps do not matter, and an
// empty needed list is met by any part.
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
    // Each failure needs exactly the listed steps, so there is one minimal part and the result can
    // be compared outright. The rows cover the ends of the list, needed steps far apart, and lists
    // where nothing can be left out.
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
        // The predicate also checks how it is called: no part comes twice, steps stay in ascending
        // order, and the whole list is never played, since it is already known to fail. For a list
        // of one step that leaves only the empty part to try.
        const reduction r = delta_debug(c.count, [&](const std::vector<size_t>& part) {
            EXPECT_TRUE(played.insert(part).second) << c.name << ": a part played twice";
            EXPECT_TRUE(std::is_sorted(part.begin(), part.end())) << c.name << ": steps out of order";
            EXPECT_LT(part.size(), c.count) << c.name << ": the whole list played";
            return has_all(part, c.needed) ? part_verdict::fails : part_verdict::passes;
        });
        EXPECT_EQ(r.kept, c.needed) << c.name;
        EXPECT_FALSE(r.cut_short) << c.name;
        // The set holds each part once, so the reported count must equal the number of different
        // parts played.
        EXPECT_EQ(r.played, played.size()) << c.name;
    }
}

TEST(DeltaDebug, AFailureThatNeedsOrderStillEndsOneMinimal) {
    // Fails when a 5 comes before a 9 (any steps between): the same as a
    // set here, since order is kept; and leaving out any one step of the
    // result passes.
    const std::vector<size_t> kept = delta_debug(30, [](const std::vector<size_t>& part) {
        // The search for 9 starts where 5 was found, so {5, 7, 9} fails, while {9, 12} passes
        // because it has no 5.
        const auto five = std::find(part.begin(), part.end(), 5);
        return five != part.end() && std::find(five, part.end(), 9) != part.end() ? part_verdict::fails
                                                                                   : part_verdict::passes;
    }).kept;
    EXPECT_EQ(kept, (std::vector<size_t>{5, 9}));
}

TEST(DeltaDebug, OutOfTimeStopsWithTheSmallestFailingPartFound) {
    size_t plays = 0;
    const reduction r = delta_debug(100, [&](const std::vector<size_t>& part) {
        // The predicate, not delta_debug, says when time is up. The 9th call is the first to say
        // so, and a count of exactly 9 below proves that the search stopped there.
        if (++plays > 8) return part_verdict::out_of_time;  // the 8th finds a smaller part
        return has_all(part, {10, 90}) ? part_verdict::fails : part_verdict::passes;
    });
    EXPECT_TRUE(r.cut_short);
    EXPECT_EQ(plays, 9u) << "nothing is played after time ran out";
    // The part that ran out of time has no verdict, so it must not be taken as failing; the result
    // has to be a part that was seen to fail.
    EXPECT_TRUE(has_all(r.kept, {10, 90})) << "what is kept still fails";
    EXPECT_LT(r.kept.size(), 100u) << "what was found before is kept";
}

TEST(FailureSignature, PositionsLeftOutTheRestCompared) {
    struct table_case {
        const char* text;
        const char* without;
    };
    // A number is replaced only where it follows the word event or line and a single space. So the
    // seed, the kind and the number after a file name and colon stay, two spaces prevent a match,
    // and in "event 7x" just the digit goes.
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
    // For a crash the signature's text comes from the summary's own error, and the second argument
    // plays no part.
    EXPECT_EQ(signature_of(crash, "ignored").text, crash.error);
    EXPECT_EQ(signature_of(failed, "x (event 9)").text, "x (event #)") << "a failed run: its first fault";
    // Both signatures have the same text here, so they can differ only by the outcome, which must
    // therefore be part of the comparison.
    EXPECT_NE(signature_of(crash, ""), signature_of(failed, crash.error)) << "another verdict, another signature";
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
    // Lines in fixed stand before any step and have no unit to go with, so they are not among the
    // parts that can be left out. An expect or show line joins the unit above it, so leaving out
    // an event also removes what was expected of it: in the second row, create takes its expect
    // and show lines along.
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
