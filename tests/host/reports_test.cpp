// The machine-readable reports: each JSON line is one whole object that holds
// what the run reported, and the JUnit document counts and names each
// scenario with its verdict, with every text escaped.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reports/json_report.h"
#include "reports/junit_report.h"
#include "session/replay_recorder.h"

using namespace vorn_host;
using nlohmann::json;

namespace {

// Feeds hand-made session events to a JSON report and a JUnit report and checks what they write.
// The JSON report gathers calls, commands, diagnostics, warnings and faults into the step that is
// open, and holds that step's object back until something closes it, such as the next step or
// end_step. Its output is checked as parsed values. The JUnit report hears began and ended around
// a scenario and is asked for its whole document afterwards, which is searched as text. To carry a
// replay, either report is tied to a replay_recorder that must hear the same events.
std::vector<json> lines_of(const std::string& text) {
    std::vector<json> objects;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) objects.push_back(json::parse(line));
    return objects;
}

// Plays one scenario from run to summary and expects six objects: the instance step comes out as
// "setup", the script step as "event", and the expectation, verdict and summary each as their own.
// What arrives between the script step's beginning and the expectation nests inside the event,
// with commands and diagnostics one level deeper, under the call they came in.
TEST(JsonReport, OneObjectPerStepAndVerdict) {
    std::ostringstream out;
    json_report report(out);
    report.run(json_report::json{{"module", "m.so"}});
    session_config config;
    report.on(ev::began{"s.scenario", config});
    report.on(ev::step_began{step_kind::instance, 1, "instance main 12"});
    report.on(ev::step_began{step_kind::script, 2, "script instance=main"});
    delivery d;
    d.data.kind = 3;
    d.data.form = notification::form_kind::text;
    d.what = "kind 3 script";
    d.data.text = "instance=main";
    report.on(ev::called{d});
    report.on(ev::command_sent{"SD 'main'", std::string("12"), "", command_code::carried_out, host_command{}});
    // No reply at all, as against the "12" above: it must come out as JSON null with its key
    // present, since the const lookup below needs the key to exist.
    report.on(ev::command_sent{"CE '1' '1'", std::nullopt, "a note", command_code::carried_out, host_command{}});
    report.on(ev::released{"hands back \"12\""});
    report.on(ev::diagnostics{"one "});
    report.on(ev::diagnostics{"two"});
    report.on(ev::returned{ev::returned::null, ""});
    report.on(ev::warning{"no panel"});
    // The byte 0xff cannot occur in UTF-8, and nlohmann's dump throws on such text by default, so
    // the report has to replace it for the line to be written at all.
    report.on(ev::fault{"s.scenario:2", "broken \xff byte"});
    report.on(ev::expectation{step_kind::expect_none, 3, "expect none", false, "s.scenario:3", "more came"});
    session_summary summary;
    summary.outcome = session_summary::crashed;
    summary.file = "s.scenario";
    summary.signal = 11;
    summary.error = "the process ended";
    summary.last_events = {"line 2: script instance=main"};
    report.on(ev::ended{summary});
    report.on(ev::run_ended{0, 1, 7});

    std::vector<json> objects = lines_of(out.str());
    ASSERT_EQ(objects.size(), 6u);
    EXPECT_EQ(objects[0]["type"], "run");
    EXPECT_EQ(objects[0]["module"], "m.so");
    EXPECT_EQ(objects[1]["type"], "setup");
    const json& event = objects[2];
    EXPECT_EQ(event["type"], "event");
    EXPECT_EQ(event["line"], 2);
    const json& call = event["calls"][0];
    EXPECT_EQ(call["kind"], 3);
    EXPECT_EQ(call["text"], "instance=main");
    EXPECT_EQ(call["commands"][0]["reply"], "12");
    EXPECT_TRUE(call["commands"][1]["reply"].is_null());
    EXPECT_EQ(call["commands"][1]["note"], "a note");
    EXPECT_EQ(call["diagnostics"], "one two");
    EXPECT_EQ(call["returned"], "returned null");
    EXPECT_EQ(event["warnings"][0], "no panel");
    EXPECT_EQ(event["faults"][0]["message"], "broken \xEF\xBF\xBD byte");  // not UTF-8: U+FFFD
    EXPECT_EQ(objects[3]["type"], "expectation");
    EXPECT_EQ(objects[3]["held"], false);
    EXPECT_EQ(objects[3]["detail"], "more came");
    EXPECT_EQ(objects[4]["type"], "verdict");
    EXPECT_EQ(objects[4]["verdict"], "crashed");
    EXPECT_EQ(objects[4]["signal_name"], "SIGSEGV");
    EXPECT_EQ(objects[4]["last_events"].size(), 1u);
    EXPECT_EQ(objects[5]["type"], "summary");
    EXPECT_EQ(objects[5]["exit_code"], 7);
}

// A front end that plays one step at a time takes each step's object when
// the step is done, not when the next begins; a panel's looks come with it
// when its file gives any.
TEST(JsonReport, EndStepHandsOverTheStepBeingGathered) {
    std::vector<json_report::json> objects;
    json_report report([&](const json_report::json& object) { objects.push_back(object); });
    report.on(ev::began{"session 1", session_config()});
    report.on(ev::step_began{step_kind::press, 1, "press 1"});
    delivery d;
    d.data.kind = 2;
    d.data.form = notification::form_kind::button;
    d.what = "kind 2 press";
    d.data.control = "1";
    report.on(ev::called{d});
    report.on(ev::returned{ev::returned::null, ""});
    EXPECT_TRUE(objects.empty());
    report.end_step();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["type"], "event");
    EXPECT_EQ(objects[0]["calls"][0]["returned"], "returned null");
    report.end_step();  // nothing is being gathered
    EXPECT_EQ(objects.size(), 1u);

    panel_model panels;
    panel plain;
    plain.id = "1";
    panels.show(plain);
    panel drawn;
    drawn.id = "2";
    drawn.looks = {{"dest_locked", "#c62828", "Locked"}};
    panels.show(drawn);
    report.on(ev::step_began{step_kind::show_panels, 2, "show"});
    report.on(ev::panels_shown{panels, ""});
    report.end_step();
    ASSERT_EQ(objects.size(), 2u);
    const json_report::json& shown = objects[1]["panels"];
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[0].contains("looks"));
    EXPECT_EQ(shown[1]["looks"], json_report::json::parse(R"([{"state":"dest_locked","colour":"#c62828","label":"Locked"}])"));
}

// Tab and newline become character references because an XML parser turns the bare characters into
// spaces inside an attribute. Control characters such as 0x01, which XML 1.0 cannot hold even as a
// reference, are spelled out as a backslash, x and two hex digits.
TEST(JunitReport, EscapesEveryText) {
    // Bytes that form no valid UTF-8 are spelled out one by one: C0 AF is a two-byte spelling of
    // the slash 0x2F, so it gives \xC0\xAF and not a slash. In the U+FFFE row the literals are
    // split before "b", because b is a hex digit and would otherwise be taken into the escape.
    struct {
        std::string text, escaped;
    } cases[] = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
        {"tab\tline\nend", "tab&#9;line&#10;end"},
        {"\x01\x7f\r", "\\x01\\x7F\\x0D"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},    // UTF-8 stays
        {"\xff\xC3", "\\xFF\\xC3"},                    // not UTF-8
        {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong form
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xF0\x9F\x94\x92", "\xF0\x9F\x94\x92"},      // four bytes
        {"a\xEF\xBF\xBE" "b", "a\xEF\xBF\xBD" "b"},          // U+FFFE: no XML character, U+FFFD instead
        {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},                // U+FFFF likewise
        {"\xEF\xBF\xBD\xEF\xBF\xBC", "\xEF\xBF\xBD\xEF\xBF\xBC"},  // U+FFFD and U+FFFC are characters
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},      // U+10FFFF is one too
    };
    for (const auto& c : cases) EXPECT_EQ(junit_report::escape(c.text), c.escaped) << c.text;
}

TEST(JunitReport, OneTestCasePerScenarioWithItsVerdict) {
    junit_report report("dir/lock.so");
    session_config config;
    // Plays one scenario, began then ended, with a fresh summary each time; the counters stay at
    // their defaults, hence "0 of 0 expectations failed, 0 faults" in the failure checked below.
    auto add = [&](session_summary::outcome_kind outcome, const std::string& file) {
        report.on(ev::began{file, config});
        session_summary s;
        s.outcome = outcome;
        s.file = file;
        if (outcome == session_summary::failed) s.problems = {file + ":3: expected <none>"};
        if (outcome == session_summary::crashed) s.error = "the process ended with SIGSEGV";
        report.on(ev::ended{s});
    };
    add(session_summary::passed, "a.scenario");
    add(session_summary::failed, "b.scenario");
    add(session_summary::crashed, "c.scenario");
    add(session_summary::timed_out, "d&.scenario");
    add(session_summary::not_started, "e.scenario");
    const std::string xml = report.xml();
    // Of the five, the failed run is the one failure, and the crashed, timed out and not started
    // ones are the three errors; the passed one counts in tests alone. The pattern stops after
    // errors, leaving further attributes free.
    EXPECT_NE(xml.find("<testsuite name=\"vorn-host dir/lock.so\" tests=\"5\" failures=\"1\" errors=\"3\""), std::string::npos)
        << xml;
    // The class name takes the module's file name without folder or suffix, dir/lock.so giving
    // lock, while the suite name above keeps the path.
    EXPECT_NE(xml.find("<testcase classname=\"vorn-host.lock\" name=\"a.scenario\""), std::string::npos);
    EXPECT_NE(xml.find("<failure type=\"failed\" message=\"0 of 0 expectations failed, 0 faults: b.scenario:3: expected &lt;none&gt;\""),
              std::string::npos);
    EXPECT_NE(xml.find("<error type=\"crashed\" message=\"crashed: the process ended with SIGSEGV\""), std::string::npos);
    EXPECT_NE(xml.find("<error type=\"timed out\""), std::string::npos);
    EXPECT_NE(xml.find("<error type=\"could not start\""), std::string::npos);
    EXPECT_NE(xml.find("name=\"d&amp;.scenario\""), std::string::npos);
}

// One summary serves two scenarios. The first is counted by expectations, "1 of 1 expectation
// failed, 1 fault"; once numbered_events is set, the second is counted by events, "1 fault in 1
// event". Each count is 1, so a plural left in would miss the pattern.
TEST(JunitReport, CountsInWordsThatAgree) {
    junit_report report("m.so");
    session_config config;
    session_summary s;
    s.outcome = session_summary::failed;
    s.file = "a.scenario";
    s.expectations = 1;
    s.failed_expectations = 1;
    s.faults = 1;
    report.on(ev::began{s.file, config});
    report.on(ev::ended{s});
    config.numbered_events = true;
    s.file = "random seed 1";
    s.events = 1;
    s.expectations = s.failed_expectations = 0;
    report.on(ev::began{s.file, config});
    report.on(ev::ended{s});
    const std::string xml = report.xml();
    EXPECT_NE(xml.find("message=\"1 of 1 expectation failed, 1 fault\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("message=\"1 fault in 1 event\""), std::string::npos) << xml;
}

TEST(JunitReport, AFailedRandomRunCarriesItsReplayAndTheTranscriptsEnd) {
    junit_report report("m.so");
    std::ostringstream printed;
    replay_recorder recorder(nullptr, "a test run", "vorn-host m.so", printed);
    report.replay_from(recorder);
    session_config config;
    config.numbered_events = true;
    // The recorder hears each event first, so by the time the report handles ended, the recorder
    // already has the steps, the fault and the end.
    auto both = [&](const event& e) {
        recorder.on(e);
        report.on(e);
    };
    both(ev::began{"random seed 4", config});
    // Enough steps that the transcript must be cut: the checks below want step 500 in the output
    // and the transcript's line for step 400 gone.
    for (int i = 1; i <= 500; ++i) both(ev::step_began{step_kind::number, i, "number " + std::to_string(i)});
    both(ev::fault{"random seed 4, event 500", "a slip"});
    session_summary s;
    s.outcome = session_summary::failed;
    s.file = "random seed 4";
    s.faults = 1;
    s.events = 500;
    s.problems = {"random seed 4, event 500: a slip"};
    both(ev::ended{s});
    // A passing random run has no output of its own.
    both(ev::began{"random seed 5", config});
    // The fault and event counts are left over from the failed run, so the missing output cannot
    // come from a fault count of zero.
    s.outcome = session_summary::passed;
    s.file = "random seed 5";
    s.problems.clear();
    both(ev::ended{s});

    const std::string xml = report.xml();
    const size_t out = xml.find("<system-out>");
    ASSERT_NE(out, std::string::npos) << xml;
    EXPECT_EQ(xml.find("<system-out>", out + 1), std::string::npos) << "only the failed run has output";
    const std::string text = xml.substr(out, xml.find("</system-out>") - out);
    EXPECT_NE(text.find("the replay:&#10;# Replay of a test run"), std::string::npos) << text;
    EXPECT_NE(text.find("number 500&#10;# ^ the first fault came here"), std::string::npos) << text;
    // The transcript's tail: its last lines, not its beginning.
    EXPECT_NE(text.find("the transcript&apos;s last lines:"), std::string::npos) << text;
    EXPECT_NE(text.find("** FAULT random seed 4, event 500: a slip"), std::string::npos) << text;
    EXPECT_NE(text.find("-- random seed 4: FAILED (1 fault in 500 events)"), std::string::npos) << text;
    // The step number in front marks a transcript line; the replay writes a step as bare "number
    // 500" and so cannot trip this check.
    EXPECT_EQ(text.find(" 400  number 400"), std::string::npos) << text;
}

// No began or ended is played here: add_error alone adds a test case and counts it under errors.
// The two problems stay in one attribute, the newline between them written as a character
// reference.
TEST(JunitReport, ARunThatStoppedBeforeItPlayedIsAnError) {
    junit_report report("m.so");
    report.add_error("x.scenario", "malformed scenario", "x.scenario:2: unknown line \"prress\"\nx.scenario:5: expected a number");
    const std::string xml = report.xml();
    EXPECT_NE(xml.find("tests=\"1\" failures=\"0\" errors=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testcase classname=\"vorn-host.m\" name=\"x.scenario\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<error type=\"malformed scenario\" message=\"x.scenario:2: unknown line &quot;prress&quot;&#10;"),
              std::string::npos)
        << xml;
}

// A call to error writes its one object between run and summary and does not end the run by
// itself; run_ended still has to follow.
TEST(JsonReport, ARunThatStoppedBeforeItPlayedSaysWhy) {
    std::ostringstream out;
    json_report report(out);
    report.run(json_report::json{{"module", "m.so"}});
    report.error("cannot load", "cannot load module m.so: not a regular file", 3);
    report.on(ev::run_ended{0, 0, 3});
    const std::vector<json> objects = lines_of(out.str());
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1], (json{{"type", "error"}, {"kind", "cannot load"}, {"error", "cannot load module m.so: not a regular file"}, {"exit_code", 3}}));
    EXPECT_EQ(objects[2]["exit_code"], 3);
}

}  // namespace

// The replay travels in the verdict object here, as a JSON string whose line breaks are real again
// once parsed, where the JUnit text has character references.
TEST(JsonReport, AFailedRandomRunCarriesItsReplayScenario) {
    std::ostringstream out, printed;
    json_report report(out);
    replay_recorder recorder(nullptr, "a test run", "vorn-host m.so", printed);
    report.replay_from(recorder);
    session_config config;
    config.numbered_events = true;
    auto both = [&](const event& e) {
        recorder.on(e);
        report.on(e);
    };
    session_summary s;
    s.file = "random seed 4";
    s.events = 3;
    // The failed run goes first, and the passed one has the same name on the same recorder and
    // report, so a replay kept over from the first would show up in the second verdict.
    for (auto outcome : {session_summary::failed, session_summary::passed}) {
        both(ev::began{s.file, config});
        for (int i = 1; i <= 3; ++i) both(ev::step_began{step_kind::number, i, "number " + std::to_string(i)});
        if (outcome == session_summary::failed) both(ev::fault{"random seed 4, event 3", "a slip"});
        s.outcome = outcome;
        s.faults = outcome == session_summary::failed ? 1 : 0;
        both(ev::ended{s});
    }
    std::vector<json> verdicts;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line);
        if (j["type"] == "verdict") verdicts.push_back(j);
    }
    ASSERT_EQ(verdicts.size(), 2u) << out.str();
    const std::string text = verdicts[0].value("replay_scenario", "");
    EXPECT_NE(text.find("# Replay of a test run"), std::string::npos) << text;
    EXPECT_NE(text.find("number 3\n# ^ the first fault came here"), std::string::npos) << text;
    EXPECT_FALSE(verdicts[0].contains("reduced")) << "no shrinker, nothing reduced";
    EXPECT_FALSE(verdicts[1].contains("replay_scenario")) << verdicts[1];
}
