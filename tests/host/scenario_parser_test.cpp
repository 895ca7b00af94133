// The scenario language: what each line becomes, what is implied, and each
// error with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenario/scenario.h"

using namespace vorn_host;

namespace {

// Reduces the parsed steps to their kinds so that a test can compare the whole sequence at once,
// steps the parser added included. A missing, extra or misplaced step then fails the comparison.
std::vector<step_kind> kinds(const scenario& s) {
    std::vector<step_kind> out;
    for (const step& one : s.steps) out.push_back(one.kind);
    return out;
}

TEST(ScenarioParser, ImpliesCreateAndDelete) {
    auto parsed = parse_scenario("s", "instance main 12\n# comment\n\nscript instance=main\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The comment and the blank line give no step. The implied create comes just before the
    // script, not at the very front, so the instance line still precedes it.
    EXPECT_EQ(kinds(parsed.content),
              (std::vector<step_kind>{step_kind::instance, step_kind::create, step_kind::script, step_kind::destroy}));
    EXPECT_EQ(parsed.content.steps[1].line, 4);

    // Empty text is valid and still yields one create and destroy pair.
    auto empty = parse_scenario("s", "");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(kinds(empty.content), (std::vector<step_kind>{step_kind::create, step_kind::destroy}));

    // Five lines give five steps, so nothing is implied here: the expect between the pairs needs
    // no live script, and the closing delete leaves none to end.
    auto explicit_end = parse_scenario("s", "create\ndelete\nexpect AS\ncreate\ndelete\n");
    ASSERT_TRUE(explicit_end.ok) << explicit_end.error;
    EXPECT_EQ(explicit_end.content.steps.size(), 5u);
}

TEST(ScenarioParser, ReadsArguments) {
    // The create implied before the first press shifts the indexes used below. The first four
    // lines are steps 0 to 3, step 4 is the implied create, and from the fifth line on a step's
    // index equals its line number counted from 1.
    const char* text =
        "instance dual 7 -3\n"
        "slot 12 5 a value\n"
        "reply once SD 'x' -> '7' '3'\n"
        "reply TG * -> null\n"
        "press \"two words\" alarm=ack\n"
        "press 1\n"
        "press 1 null\n"
        "script \"  padded\\n\"\n"
        "script null\n"
        "raw 8 word -2\n"
        "raw 0 text hi there\n"
        "expect TP 'a=b' '1' '1'\n"
        "expect \"AS\"\n"
        "expect control 1 1 enabled \"caption=a b\" statesheet=\n"
        "expect slot 1 2 null\n"
        "expect diag \"x\\ty\"\n"
        "show devices\n"
        "show 1\n";
    auto parsed = parse_scenario("s", text);
    // Must stop the test on failure, because the checks below index the steps without testing how
    // many there are.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const auto& st = parsed.content.steps;
    using namespace step_args;
    EXPECT_EQ(st[0].get<instance>().name, "dual");
    EXPECT_EQ(st[0].get<instance>().device, 7);
    EXPECT_EQ(*st[0].get<instance>().second, -3);
    // An unquoted value runs to the end of the line, inner spaces included.
    EXPECT_EQ(*st[1].get<slot>().value, "a value");
    EXPECT_TRUE(st[2].get<reply>().once);
    // The pattern ends before the arrow and keeps its single quotes, which are ordinary characters
    // here; only double quotes enclose a text.
    EXPECT_EQ(st[2].get<reply>().pattern, "SD 'x'");
    EXPECT_EQ(*st[2].get<reply>().text, "'7' '3'");
    EXPECT_FALSE(st[3].get<reply>().text);  // null
    EXPECT_EQ(st[4].kind, step_kind::create);  // implied before the first press
    EXPECT_EQ(st[5].get<press>().control, "two words");
    EXPECT_EQ(*st[5].get<press>().message, "alarm=ack");
    // The given flag separates a press with no message argument from one whose argument is null,
    // since a null message is stored as no value.
    EXPECT_TRUE(st[5].get<press>().given);
    EXPECT_FALSE(st[6].get<press>().given);
    EXPECT_TRUE(st[7].get<press>().given);
    EXPECT_FALSE(st[7].get<press>().message);  // null
    // Double quotes keep the leading spaces, and the escape becomes a real newline. The type needs
    // its step_args qualifier because the local variable text hides the name brought in by the
    // using directive.
    EXPECT_EQ(*st[8].get<step_args::text>().value, "  padded\n");
    EXPECT_FALSE(st[9].get<step_args::text>().value);  // null
    EXPECT_EQ(st[10].get<raw>().data, raw_data::word);
    EXPECT_EQ(st[10].get<raw>().kind, 8);
    EXPECT_EQ(st[10].get<raw>().word, -2);
    EXPECT_EQ(st[11].get<raw>().data, raw_data::text);
    EXPECT_EQ(st[11].get<raw>().text, "hi there");
    EXPECT_EQ(st[12].kind, step_kind::expect_command);
    // Everything after the word expect is the command, kept as one text and not split into
    // arguments.
    EXPECT_EQ(*st[12].get<step_args::text>().value, "TP 'a=b' '1' '1'");
    EXPECT_EQ(*st[13].get<step_args::text>().value, "AS");
    // The panel and control ids come first and the rest of the line is checks. Quoting "caption=a
    // b" keeps its space from splitting it in two, and "statesheet=" is a check for an empty
    // value, not an error.
    const control& c = st[14].get<control>();
    EXPECT_EQ(c.panel, "1");
    EXPECT_EQ(c.id, "1");
    ASSERT_EQ(c.checks.size(), 3u);
    EXPECT_EQ(c.checks[1].name, "caption");
    EXPECT_EQ(c.checks[1].value, "a b");
    EXPECT_EQ(c.checks[2].value, "");
    EXPECT_EQ(st[15].get<slot>().device, 1);
    EXPECT_EQ(st[15].get<slot>().index, 2);
    EXPECT_FALSE(st[15].get<slot>().value);  // null
    EXPECT_EQ(*st[16].get<step_args::text>().value, "x\ty");
    // The word devices selects a kind of its own; the other argument shown, 1, is taken as a panel
    // id.
    EXPECT_EQ(st[17].kind, step_kind::show_devices);
    EXPECT_EQ(st[18].get<panel>().id, "1");
}

TEST(ScenarioParser, ReportsEachErrorWithItsLine) {
    // Each entry holds only the start of the expected message, so a trailing hint may be left out:
    // "create while a script exists" is followed in full by "(delete it first)".
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"create\nprress 1\n", "f:2: unknown line \"prress\""},
        {"instance main\n", "f:1: expected a device number"},
        {"instance main twelve\n", "f:1: a device number must be a 32-bit integer, found \"twelve\""},
        {"instance main 1 2 3\n", "f:1: unexpected \"3\" at the end of the line"},
        {"slot 1 2\n", "f:1: expected a value"},
        {"slot 1 99999999999 x\n", "f:1: an index must be a 32-bit integer"},
        {"reply SD *\n", "f:1: expected reply [once] {pattern} -> {text|null}"},
        {"press\n", "f:1: expected a control id"},
        {"number\n", "f:1: expected a number"},
        {"raw 5\n", "f:1: raw cannot send kind 5"},
        {"raw 1\n", "f:1: raw cannot send kind 1"},
        {"raw 9 pointer 3\n", "f:1: expected null, word {N} or text {TEXT}"},
        {"script \"open\n", "f:1: missing closing \""},
        {"script \"a\" b\n", "f:1: nothing may follow a quoted text"},
        {"script \"\\q\"\n", "f:1: unknown escape \\q"},
        {"expect\n", "f:1: expected what to expect"},
        {"expect nothing\n", "f:1: unknown expectation \"nothing\""},
        {"expect control 1 1\n", "f:1: expected at least one check"},
        {"expect control 1 1 shiny\n", "f:1: expected enabled, disabled or {property}={value}"},
        {"expect panel 1 visible\n", "f:1: expected shown or absent"},
        {"expect no diags\n", "f:1: expected expect no diag"},
        {"expect result\n", "f:1: expected a text or null"},
        {"create\ncreate\n", "f:2: create while a script exists"},
        {"delete\n", "f:1: delete without a script"},
        {"create\ndelete\nscript x\n", "f:3: the script was deleted (add create)"},
        {"show devices now\n", "f:1: unexpected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_scenario("f", c.text);
        EXPECT_FALSE(parsed.ok);
        // A reverse search from position 0 can match only at the very start, so this is a prefix
        // test; anything else gives npos.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
    }
}

TEST(ScenarioParser, ListsEveryErrorOfAFile) {
    auto parsed = parse_scenario("f", "create\nprress 1\nscript x\nnumber\ncreate\ndelete\ndelete\nexpect nothing\n");
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.errors, (std::vector<std::string>{"f:2: unknown line \"prress\" (did you mean `press`?)",
                                                       "f:4: expected a number", "f:5: create while a script exists (delete it first)",
                                                       "f:7: delete without a script",
                                                       "f:8: unknown expectation \"nothing\" (expected a command, none, "
                                                       "result, control, panel, slot, diag or no diag)"}));
    EXPECT_EQ(parsed.error, parsed.errors.front());

    // A file of nothing but errors lists the first ones and counts the rest.
    std::string many;
    // One error per line, seven more than the list holds, so the overflow count must be exactly 7.
    for (size_t i = 0; i < max_scenario_errors + 7; ++i) many += "bogus\n";
    auto flood = parse_scenario("f", many);
    EXPECT_EQ(flood.errors.size(), max_scenario_errors);
    EXPECT_EQ(flood.more_errors, 7u);
}

TEST(ScenarioParser, SuggestsTheNearestWordForAnUnknownOne) {
    // Whole messages this time. The near misses cover a doubled letter, swapped letters, a capital
    // and a missing last letter.
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"prress 1", "f:1: unknown line \"prress\" (did you mean `press`?)"},
        {"scirpt x", "f:1: unknown line \"scirpt\" (did you mean `script`?)"},
        {"dleete", "f:1: unknown line \"dleete\" (did you mean `delete`?)"},
        {"expcet none", "f:1: unknown line \"expcet\" (did you mean `expect`?)"},
        {"Press 1", "f:1: unknown line \"Press\" (did you mean `press`?)"},
        {"xyz", "f:1: unknown line \"xyz\""},      // near nothing
        {"sho", "f:1: unknown line \"sho\" (did you mean `show`?)"},
        {"ab", "f:1: unknown line \"ab\""},        // too short to guess
        {"banana 1", "f:1: unknown line \"banana\""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_scenario("f", std::string(c.line) + "\n");
        // Equality, not a prefix test, so the entries without a hint also prove that none is
        // added.
        EXPECT_EQ(parsed.error, c.error) << c.line;
    }
}

TEST(ScenarioParser, SkipsAByteOrderMark) {
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, and the c of create is one.
    auto parsed = parse_scenario("f", "\xEF\xBB\xBF" "create\nscript x\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(kinds(parsed.content), (std::vector<step_kind>{step_kind::create, step_kind::script, step_kind::destroy}));
    // The mark is also absent from the source text kept with the step.
    EXPECT_EQ(parsed.content.steps[0].source, "create");
    // Only at the start of the file.
    EXPECT_FALSE(parse_scenario("f", "create\n\xEF\xBB\xBFscript x\n").ok);
}

// A file that cannot be read says why.
TEST(ScenarioParser, AFileThatCannotBeReadSaysWhy) {
    // Kept in a variable because the expected message must repeat the path exactly, and the
    // temporary folder differs between machines.
    const std::string folder = std::filesystem::temp_directory_path().string();
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"/no/such.scenario", "cannot read scenario /no/such.scenario: no such file"},
        {folder, "cannot read scenario " + folder + ": it is a folder"},
#if !defined(_WIN32)
        {"/dev/null", "cannot read scenario /dev/null: not a regular file (a character device)"},
        {"/dev/null/x.scenario", "cannot read scenario /dev/null/x.scenario: not a directory"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const scenario_parse parsed = read_scenario(c.path);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.error, c.error);
        // A read failure is listed like a parse error, as the single entry, but without a line
        // number.
        EXPECT_EQ(parsed.errors, std::vector<std::string>{c.error});
    }
}

}  // namespace
