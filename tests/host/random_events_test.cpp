// Random runs: the draws are fixed by the seed alone (the same numbers with
// any standard library, on 32 and 64 bits), every line the generator makes is
// a line of the scenario language that reads back as the text it was made
// from, and a run reaches every kind of event.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "models/panel_model.h"
#include "session/prng.h"
#include "session/random_events.h"
#include "scenario/scenario.h"

using namespace vorn_host;

namespace {

panel_model alarm_like_panels() {
    panel p;
    p.id = "1";
    for (const char* id : {"1", "alm_1", "alm 2", "ActionAll"}) {
        control c;
        c.id = id;
        p.controls.push_back(c);
    }
    panel_model panels;
    panels.show(p);
    return panels;
}

// The lines of a run of the generator: lives of setup and events.
std::vector<std::string> draw_lines(uint64_t seed, size_t count, const std::vector<std::string>& commands = {}) {
    random_events draw(seed, commands);
    const panel_model panels = alarm_like_panels();
    std::vector<std::string> lines;
    while (lines.size() < count) {
        for (const std::string& line : draw.life_setup()) lines.push_back(line);
        uint64_t length = draw.life_length();
        for (uint64_t i = 0; i < length; ++i) lines.push_back(draw.next(panels));
    }
    lines.resize(count);
    return lines;
}

TEST(Prng, IsTheStandardEngineWithDrawsMadeByHand) {
    // The standard fixes the engine: the 10000th output of the default seed.
    prng standard(5489u);
    uint64_t x = 0;
    for (int i = 0; i < 10000; ++i) x = standard.next();
    EXPECT_EQ(x, 9981545732273789042ull);

    // The draws are this program's own, the same everywhere: pinned.
    prng random(42);
    std::vector<uint64_t> drawn;
    for (int i = 0; i < 8; ++i) drawn.push_back(random.below(10));
    EXPECT_EQ(drawn, (std::vector<uint64_t>{6, 4, 0, 2, 1, 8, 6, 4}));

    prng bounds(7);
    for (int i = 0; i < 10000; ++i) {
        EXPECT_LT(bounds.below(3), 3u);
        int64_t v = bounds.between(-2, 2);
        EXPECT_GE(v, -2);
        EXPECT_LE(v, 2);
    }
    EXPECT_EQ(bounds.below(0), 0u);
    EXPECT_EQ(bounds.below(1), 0u);
    // The full range and a weight of zero.
    (void)bounds.between(INT64_MIN, INT64_MAX);
    for (int i = 0; i < 1000; ++i) EXPECT_NE(bounds.weighted({3, 0, 5}), 1u);
}

TEST(RandomEvents, TheSameSeedDrawsTheSameRun) {
    EXPECT_EQ(draw_lines(11, 3000), draw_lines(11, 3000));
    EXPECT_NE(draw_lines(11, 3000), draw_lines(12, 3000));
    EXPECT_EQ(draw_lines(5, 2000, {"raise", "count"}), draw_lines(5, 2000, {"raise", "count"}));
}

TEST(RandomEvents, EveryLineIsALineOfTheLanguageAndEveryKindComes) {
    std::map<step_kind, size_t> seen;
    std::set<std::string> own;
    int number = 0;
    for (uint64_t seed : {1u, 2u, 3u}) {
        for (const std::string& line : draw_lines(seed, 20000, {"raise", "count"})) {
            step s;
            std::string error;
            ASSERT_EQ(parse_scenario_line(line, ++number, s, error), line_result::step) << line << ": " << error;
            ASSERT_EQ(s.source, line);
            ++seen[s.kind];
            if (s.kind == step_kind::script) {
                const std::string text = s.get<step_args::text>().value.value_or("");
                if (text.rfind("raise", 0) == 0 || text.rfind("count", 0) == 0) own.insert(text.substr(0, 5));
            }
        }
    }
    for (step_kind kind : {step_kind::instance, step_kind::slot, step_kind::reply_rule, step_kind::reply_clear,
                           step_kind::hold, step_kind::deliver, step_kind::script, step_kind::press, step_kind::change,
                           step_kind::info, step_kind::number, step_kind::data, step_kind::extra, step_kind::raw}) {
        EXPECT_GT(seen[kind], 0u) << "step kind " << static_cast<int>(kind) << " never drawn";
    }
    EXPECT_EQ(seen[step_kind::create], 0u);  // the run makes the lives
    EXPECT_EQ(own.size(), 2u);
}

TEST(RandomEvents, TextsAndWordsReadBackAsMade) {
    const std::vector<std::string> texts = {"", " ", "a b", " lead", "trail ", "\ttab", "null", "\"q\"", "\\",
                                            "line\nbreak", "\x01\x7f", "\xC3\xA9", "'", "x -> y", "#hash",
                                            std::string(300, 'x'), std::string("nul\0byte", 8)};
    for (const std::string& text : texts) {
        step s;
        std::string error;
        ASSERT_EQ(parse_scenario_line("script " + random_events::as_text(text), 1, s, error), line_result::step)
            << error;
        ASSERT_TRUE(s.get<step_args::text>().value);  // not null
        EXPECT_EQ(*s.get<step_args::text>().value, text);
        if (text.empty()) continue;
        ASSERT_EQ(parse_scenario_line("press " + random_events::as_word(text) + " m", 1, s, error), line_result::step)
            << error;
        EXPECT_EQ(s.get<step_args::press>().control, text);
        EXPECT_EQ(*s.get<step_args::press>().message, "m");
    }
}

}  // namespace
