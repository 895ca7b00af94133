// vorn-host serve's parts that need no browser: actions and the lines they
// play, the scenario writer, the request guard and rates, the
// live stream's memory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/command_parser.h"
#include "scenario/scenario.h"
#include "serve/actions.h"
#include "serve/event_hub.h"
#include "serve/request_guard.h"
#include "serve/scenario_stepper.h"
#include "serve/scenario_writer.h"
#include "util/text_util.h"

namespace {

using namespace vorn_host;
using namespace vorn_host::serve;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Takes the road a request takes: JSON to action, then action to scenario line. A function that
// returns a value cannot use ASSERT, so a failure is recorded and the line returned as it stands,
// which the caller's comparison then sees too.
std::string line_of(const json& object) {
    action a;
    std::string error, line;
    EXPECT_TRUE(action_from_json(object, a, error)) << object.dump() << ": " << error;
    EXPECT_TRUE(scenario_line(a, line, error)) << object.dump() << ": " << error;
    return line;
}

step step_of(const std::string& line) {
    step s;
    std::string error;
    EXPECT_EQ(parse_scenario_line(line, 1, s, error), line_result::step) << line << ": " << error;
    return s;
}

// Texts that read otherwise when written plainly on a scenario line.
const std::vector<std::string> odd_texts = {
    "", " lead", "trail ", "\tboth\t", "null", "\"quoted\"", "a\\b", "line\nbreak", "cr\rhere", std::string("nul\0byte", 8),
    "\x01\x1f\x7f", "it's", "%1 %2", "caf\xc3\xa9", "x = y", "${pan", "  ", "\"", "a \"b\" c",
};

TEST(ServeActions, LinesForEachAction) {
    struct row {
        json action;
        std::string line;
    };
    // A null pointer is written as the bare word null, so the text "null" has to be quoted, and so
    // does a text with a leading space. A message that is absent adds nothing, while an empty one
    // is written as "". The lowest 32-bit number is spelled as a subtraction because 2147483648
    // does not fit an int before the minus is applied.
    const std::vector<row> rows = {
        {{{"do", "press"}, {"control", "1"}}, "press 1"},
        {{{"do", "press"}, {"control", "ActionAll"}, {"message", "alarm=ack"}}, "press ActionAll alarm=ack"},
        {{{"do", "press"}, {"control", "two words"}, {"message", nullptr}}, "press \"two words\" null"},
        {{{"do", "press"}, {"control", "1"}, {"message", ""}}, "press 1 \"\""},
        {{{"do", "script"}, {"text", "instance=main"}}, "script instance=main"},
        {{{"do", "script"}, {"text", nullptr}}, "script null"},
        {{{"do", "script"}, {"text", "null"}}, "script \"null\""},
        {{{"do", "data"}, {"text", " x"}}, "data \" x\""},
        {{{"do", "change"}, {"device", 12}, {"index", 5}, {"value", "1"}}, "change 12 5 1"},
        {{{"do", "change"}, {"device", -4}, {"index", 0}, {"value", ""}}, "change -4 0 \"\""},
        {{{"do", "number"}, {"number", -2147483647 - 1}}, "number -2147483648"},
        {{{"do", "instance"}, {"name", "main"}, {"device", 12}}, "instance main 12"},
        {{{"do", "instance"}, {"name", "main"}, {"device", 7}, {"second", 3}}, "instance main 7 3"},
        {{{"do", "delete"}}, "delete"},
        {{{"do", "create"}}, "create"},
        {{{"do", "line"}, {"line", "  reply once SD 'x' -> 7  "}}, "reply once SD 'x' -> 7"},
        {{{"do", "line"}, {"line", "hold"}}, "hold"},
        // Played by the server itself, with no line of their own.
        {{{"do", "restart"}}, ""},
        {{{"do", "assert"}}, ""},
    };
    for (const row& r : rows) EXPECT_EQ(line_of(r.action), r.line) << r.action.dump();
}

// Sends each odd text through the three places a line can carry one: the rest of a script line,
// the control and message of a press, and the value of a change. Each has its own quoting needs; a
// control, for example, must be quoted for an inner space, since the message follows it.
TEST(ServeActions, OddTextsReadBackUnchanged) {
    for (const std::string& text : odd_texts) {
        const step script = step_of(line_of({{"do", "script"}, {"text", text}}));
        EXPECT_EQ(script.kind, step_kind::script);
        EXPECT_EQ(script.get<step_args::text>().value, std::optional<std::string>(text)) << quoted(text);
        // A press refuses an empty control, so "c" stands in for that one text while the message
        // is still tried empty.
        const step press = step_of(line_of({{"do", "press"}, {"control", text.empty() ? "c" : text}, {"message", text}}));
        const auto& pressed = press.get<step_args::press>();
        EXPECT_EQ(pressed.control, text.empty() ? "c" : text) << quoted(text);
        EXPECT_EQ(pressed.message, std::optional<std::string>(text)) << quoted(text);
        EXPECT_TRUE(pressed.given);
        const step change = step_of(line_of({{"do", "change"}, {"device", 1}, {"index", 2}, {"value", text}}));
        EXPECT_EQ(change.get<step_args::slot>().value, std::optional<std::string>(text)) << quoted(text);
    }
    // given tells a press without a message from one with an empty message; the loop above saw it
    // true even for "".
    const step none = step_of(line_of({{"do", "press"}, {"control", "1"}}));
    EXPECT_FALSE(none.get<step_args::press>().given);
}

TEST(ServeActions, RefusedWithTheFieldNamed) {
    struct row {
        std::string body;
        std::string error;  // a part of the message
    };
    // The number rows sit one step outside the 32-bit range on both sides. 18446744073709551615 is
    // the largest unsigned 64-bit value: narrowed to a signed type before the range check it would
    // turn into -1 and pass.
    const std::vector<row> rows = {
        {R"([1,2])", "a JSON object"},
        {R"({"control":"1"})", "\"do\""},
        {R"({"do":"fly"})", "unknown action \"fly\""},
        {R"({"do":"press"})", "\"control\""},
        {R"({"do":"press","control":""})", "must not be empty"},
        {R"({"do":"press","control":7})", "\"control\" must be a text"},
        {R"({"do":"script","text":5})", "\"text\" must be a text or null"},
        {R"({"do":"change","device":"12","index":5,"value":"1"})", "\"device\" must be a whole number"},
        {R"({"do":"change","device":12,"index":5.5,"value":"1"})", "\"index\" must be a whole number"},
        {R"({"do":"number","number":2147483648})", "32-bit"},
        {R"({"do":"number","number":-2147483649})", "32-bit"},
        {R"({"do":"number","number":18446744073709551615})", "32-bit"},
        {R"({"do":"instance","name":"","device":1})", "\"name\" must not be empty"},
        {R"({"do":"change","device":1,"index":1,"value":null})", "\"value\" must be a text"},
    };
    for (const row& r : rows) {
        action a;
        std::string error;
        EXPECT_FALSE(action_from_json(json::parse(r.body), a, error)) << r.body;
        EXPECT_NE(error.find(r.error), std::string::npos) << r.body << " gave: " << error;
    }
    action a;
    std::string error;
    // One character over the limit, the shortest text that must be refused.
    EXPECT_FALSE(action_from_json({{"do", "script"}, {"text", std::string(action_text_limit + 1, 'x')}}, a, error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

TEST(ServeActions, AnyLineIsOneSetupOrEventLine) {
    struct row {
        std::string line;
        std::string error;
    };
    const std::vector<row> rows = {
        {"expect none", "only setup and event lines"},
        {"show devices", "only setup and event lines"},
        {"# a comment", "empty"},
        {"   ", "empty"},
        {"hold\ndeliver", "one line at a time"},
        {"script a\x01", "control bytes"},
        {"prress 1", "unknown line"},
        {"number x", "32-bit integer"},
    };
    for (const row& r : rows) {
        action a;
        std::string error, line;
        // A free line is accepted as an action whatever it says, hence the ASSERT_TRUE; the
        // refusals below come from scenario_line, which reads the line.
        ASSERT_TRUE(action_from_json({{"do", "line"}, {"line", r.line}}, a, error));
        EXPECT_FALSE(scenario_line(a, line, error)) << quoted(r.line);
        EXPECT_NE(error.find(r.error), std::string::npos) << quoted(r.line) << " gave: " << error;
    }
}

// --- the scenario writer ---------------------------------------------------

// A step's events, as a session reports them.
ev::step_began began(step_kind kind) { return ev::step_began{kind, 3, "x"}; }

// Builds the event for one call into the component with a text as its data. The kinds used below
// are 1 for a report, 2 for a press, 3 for a script command and 5 for a buffer handed back.
event called(int32_t kind, const std::string& text) {
    delivery d;
    d.data.kind = kind;
    d.data.form = notification::form_kind::text;
    d.data.text = text;
    d.what = "a call";
    return ev::called{d};
}

// The command code is parsed from the text itself, so the event's text and code agree even for odd
// texts that are no known command.
event sent(const std::string& text) {
    return ev::command_sent{text, std::nullopt, "", command_code::carried_out, parse_host_command(text).command};
}

const event returned_null = ev::returned{ev::returned::null, ""};
event returned_buffer(const std::string& text) { return ev::returned{ev::returned::buffer, text}; }

TEST(ServeScenarioWriter, ExpectsEverythingTheComponentSent) {
    // The creation call carries the panel path as its data. The same path is handed to
    // expectations_of, which writes it as ${panels} in the PS line so that the saved scenario can
    // be played with another panel folder.
    delivery factory;
    factory.call = delivery::factory;
    factory.data.form = notification::form_kind::text;
    factory.data.text = "examples/lock";
    EXPECT_EQ(expectations_of({began(step_kind::create), ev::called{factory}, sent("PS '1' 'examples/lock/p1.vorn_ui'"),
                               sent("CD '1' '1'"), ev::returned{ev::returned::script, ""}},
                              "examples/lock"),
              (std::vector<std::string>{"expect PS '1' '${panels}/p1.vorn_ui'", "expect CD '1' '1'", "expect none"}));

    // A script command that returns a buffer (handed back at once, kind 5),
    // with diagnostics over two calls and a report delivered after it.
    const auto lines = expectations_of({began(step_kind::script), called(3, "x"), sent("XI '1' 'alm_'"), ev::diagnostics{"first "},
                                        returned_buffer("3 items"), called(5, "3 items"), returned_null, called(1, "1"),
                                        sent("TP 'a=1' '1' '1'"), ev::diagnostics{"second\n"}, returned_null},
                                       "examples/lock");
    // The commands of all three calls come first, in the order sent, and one "expect none" closes
    // them. The result is that of the script call, not the null returns of the two calls after it.
    // The diagnostics "first " and "second\n" are joined into one text, which is quoted because of
    // its line break.
    EXPECT_EQ(lines, (std::vector<std::string>{"expect XI '1' 'alm_'", "expect TP 'a=1' '1' '1'", "expect none",
                                               "expect result 3 items", "expect diag \"first second\\n\"",
                                               "expect no diag"}));

    // Setup steps, verdicts and anything else expect nothing.
    EXPECT_TRUE(expectations_of({began(step_kind::hold), ev::note{ev::note_code::nothing_to_deliver, "a note"},
                                 ev::ended{session_summary()}},
                                ".")
                    .empty());
    // What comes outside any step (the session's end after a step that
    // stopped it) is an event of its own.
    EXPECT_EQ(expectations_of({ev::warning{"left running"}}, "."), std::vector<std::string>{"expect none"});
}

TEST(ServeScenarioWriter, OddCommandTextsReadBackAsSent) {
    // Each text, sent as a command, must be expected exactly (the ${panels}
    // form expanding to what was sent).
    const std::string panels = "pan els";
    std::vector<std::string> texts = odd_texts;
    // Added to the odd texts: commands that hold the panel folder, once with a file after it and
    // once bare, a command with a trailing space, and short texts that are no full command.
    texts.insert(texts.end(), {"PS '1' 'pan els/p1.vorn_ui'", "TP 'x= ' '1' '1' ", "hello host", "AS", "ABC", "A",
                               "TG '1' 'pan els/' 'pan els'"});
    for (const std::string& text : texts) {
        // Such a text would be expanded when read back and could not compare equal;
        // TextHoldingThePanelsWordIsNotChecked covers that case.
        if (text.find("${panels}") != std::string::npos) continue;
        const auto lines = expectations_of({began(step_kind::press), called(2, ""), sent(text), returned_null}, panels);
        // Exactly two lines, the command and the closing "expect none": the null return of a press
        // adds no line of its own.
        ASSERT_EQ(lines.size(), 2u) << quoted(text);
        const step s = step_of(lines[0]);
        EXPECT_EQ(s.kind, step_kind::expect_command) << lines[0];
        // Undoes the ${panels} form before comparing. The "(null)" fallback keeps a line read as
        // the null pointer from passing for the text "null", which is among the odd texts.
        EXPECT_EQ(replace_all(s.get<step_args::text>().value.value_or("(null)"), "${panels}", panels), text) << lines[0];
        EXPECT_EQ(lines[1], "expect none");
    }
    // A result that is the word null is a text, not the null pointer.
    const auto lines = expectations_of({began(step_kind::script), called(3, "x"), returned_buffer("null"), called(5, "null"),
                                        returned_null},
                                       ".");
    const step result = step_of(lines.at(1));
    EXPECT_EQ(result.kind, step_kind::expect_result);
    EXPECT_EQ(result.get<step_args::text>().value, std::optional<std::string>("null"));
}

TEST(ServeScenarioWriter, TextHoldingThePanelsWordIsNotChecked) {
    const auto lines =
        expectations_of({began(step_kind::press), called(2, ""), sent("TP 'p=${panels}' '1' '1'"), returned_null}, ".");
    ASSERT_EQ(lines.size(), 2u);
    // rfind from position 0 tests for a prefix. The leading # makes the line a comment, so a saved
    // scenario that holds it can still be read.
    EXPECT_EQ(lines[0].rfind("# not checked", 0), 0u) << lines[0];
}

TEST(ServeScenarioWriter, FileNamesItsSessionAndHowToPlayIt) {
    scenario_header h;
    h.module = "build/bin/lock.so";
    h.panels = "examples/lock";
    h.session = 2;
    h.ended = "crashed: the process ended with SIGSEGV (signal 11) during kind 3 script \"crash\"";
    // Two recorded steps, each given as the line played and the events it caused; the second has
    // only the start of its step, with no call and no command.
    const std::string text = write_scenario(h, {{"create", {}, {}, 0}, {"instance main 12", {began(step_kind::instance)}, {}, 1}});
    EXPECT_NE(text.find("session 2 of build/bin/lock.so"), std::string::npos) << text;
    // Absolute paths: the line plays from any folder.
    const std::string here = std::filesystem::current_path().string();
    EXPECT_NE(text.find("# Play it with: vorn-host --panels " + here + "/examples/lock " + here + "/build/bin/lock.so FILE\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("# The session crashed: "), std::string::npos);
    // The whole text must parse as a scenario again, so the header, with its quotes and its crash
    // message, has to stay within comment lines.
    const scenario_parse parsed = parse_scenario("saved", text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
}

// --- the request guard -------------------------------------------------------

TEST(ServeGuard, ListenAddresses) {
    struct row {
        std::string text;
        bool ok;
        std::string host;
        int port;
        bool loopback;
    };
    // Port 0 is accepted and 65536, one over the top, is not. An IPv6 host needs brackets, since
    // in "::1:8765" the port cannot be told from the address. Any 127.x.x.x address counts as
    // loopback, but "1270.0.0.1" does not, so comparing only the first three characters would be
    // wrong.
    const std::vector<row> rows = {
        {"127.0.0.1:8765", true, "127.0.0.1", 8765, true},
        {"127.1.2.3:0", true, "127.1.2.3", 0, true},
        {"localhost:80", true, "localhost", 80, true},
        {"[::1]:8765", true, "::1", 8765, true},
        {"0.0.0.0:8765", true, "0.0.0.0", 8765, false},
        {"192.168.1.4:9000", true, "192.168.1.4", 9000, false},
        {"[::]:1", true, "::", 1, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {":8765", false, "", 0, false},
        {"::1:8765", false, "", 0, false},
        {"[::1]8765", false, "", 0, false},
        {"a b:1", false, "", 0, false},
        {"1270.0.0.1:1", true, "1270.0.0.1", 1, false},
    };
    for (const row& r : rows) {
        listen_address a;
        std::string error;
        EXPECT_EQ(parse_listen(r.text, a, error), r.ok) << r.text << ": " << error;
        if (!r.ok) {
            // Each refusal names the option, so the message makes sense on a command line.
            EXPECT_NE(error.find("--listen"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(a.host, r.host) << r.text;
        EXPECT_EQ(a.port, r.port) << r.text;
        EXPECT_EQ(a.loopback, r.loopback) << r.text;
    }
}

TEST(ServeGuard, RequestsFromThePageOnlyMayWrite) {
    listen_address at;
    std::string error;
    ASSERT_TRUE(parse_listen("127.0.0.1:0", at, error));
    // The address was parsed with port 0, so the port in use, 4000, is passed separately; the
    // accepted Host values are built from that one.
    const request_guard guard(accepted_hosts(at, 4000, {"panel.example"}), "secret-token");
    // A write that passes every check. Each row below changes as little of it as it can, so the
    // status it gets comes from the rule that the row names.
    request_facts page;
    page.method = "POST";
    page.path = "/api/action";
    page.host = "127.0.0.1:4000";
    page.has_origin = true;
    page.origin = "http://127.0.0.1:4000";
    page.sec_fetch_site = "same-origin";
    page.content_type = "application/json";
    page.token = "secret-token";
    struct row {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer. A status of
        // 0 means the request is let through; the others are HTTP status codes.
        void (*change)(request_facts&);
        int status;
    };
    // The rebound name changes Host and Origin together: they agree with each other, so only the
    // list of accepted hosts can refuse it, with 421. The cross-site and same-site rows drop the
    // Origin, so that Sec-Fetch-Site alone must decide. The wrong token differs only in its last
    // letter, and the short one is a true prefix.
    const std::vector<row> rows = {
        {"the page's own write", [](request_facts&) {}, 0},
        {"localhost", [](request_facts& r) { r.host = "LOCALHOST:4000"; r.origin = "http://localhost:4000"; }, 0},
        {"an allowed name", [](request_facts& r) { r.host = "panel.example:4000"; r.origin = "http://panel.example:4000"; }, 0},
        {"a client without Origin and Sec-Fetch-Site", [](request_facts& r) { r.has_origin = false; r.sec_fetch_site = ""; }, 0},
        {"a charset", [](request_facts& r) { r.content_type = "application/json; charset=utf-8"; }, 0},
        {"no Host", [](request_facts& r) { r.host = ""; }, 400},
        {"a rebound name", [](request_facts& r) { r.host = "evil.example:4000"; r.origin = "http://evil.example:4000"; }, 421},
        {"another port", [](request_facts& r) { r.host = "127.0.0.1:4001"; }, 421},
        {"another origin", [](request_facts& r) { r.origin = "http://evil.example"; }, 403},
        {"the null origin", [](request_facts& r) { r.origin = "null"; }, 403},
        {"cross-site", [](request_facts& r) { r.has_origin = false; r.sec_fetch_site = "cross-site"; }, 403},
        {"same-site", [](request_facts& r) { r.has_origin = false; r.sec_fetch_site = "same-site"; }, 403},
        {"a form's content type", [](request_facts& r) { r.content_type = "application/x-www-form-urlencoded"; }, 415},
        {"text/plain", [](request_facts& r) { r.content_type = "text/plain"; }, 415},
        {"no token", [](request_facts& r) { r.token = ""; }, 403},
        {"a wrong token", [](request_facts& r) { r.token = "secret-tokeN"; }, 403},
        {"a short token", [](request_facts& r) { r.token = "secret"; }, 403},
        {"PUT", [](request_facts& r) { r.method = "PUT"; }, 405},
        {"DELETE", [](request_facts& r) { r.method = "DELETE"; }, 405},
    };
    for (const row& r : rows) {
        // A fresh copy for each row, so that changes do not add up.
        request_facts facts = page;
        r.change(facts);
        EXPECT_EQ(guard.check(facts).status, r.status) << r.what << ": " << guard.check(facts).reason;
    }
    // Reads: the page from anywhere, the API not for other sites.
    request_facts read = page;
    // A read carries neither token nor content type and must pass without them.
    read.method = "GET";
    read.token.clear();
    read.content_type.clear();
    read.path = "/";
    read.sec_fetch_site = "cross-site";
    EXPECT_EQ(guard.check(read).status, 0);
    // The same cross-site request that was let through for "/" is refused for an API path, as
    // state must not be readable by another site.
    read.path = "/api/state";
    EXPECT_EQ(guard.check(read).status, 403);
    read.sec_fetch_site = "same-origin";
    EXPECT_EQ(guard.check(read).status, 0);
    // The Host check holds for reads as well, even with Sec-Fetch-Site saying same-origin.
    read.host = "evil.example:4000";
    EXPECT_EQ(guard.check(read).status, 421);
}

TEST(ServeGuard, HostsOfWildcardAndNamedAddresses) {
    listen_address any;
    std::string error;
    ASSERT_TRUE(parse_listen("0.0.0.0:1", any, error));
    // An extra name without a port gets the listening port and is lowered in case, so "Box"
    // becomes "box:8765"; "box.lan:9999" keeps its own port.
    const auto hosts = accepted_hosts(any, 8765, {"Box", "box.lan:9999"});
    for (const char* h : {"localhost:8765", "127.0.0.1:8765", "[::1]:8765", "box:8765", "box.lan:9999"}) {
        EXPECT_NE(std::find(hosts.begin(), hosts.end(), h), hosts.end()) << h;
    }
    // The wildcard is an address to listen on and not one to ask for, so it is no accepted Host.
    EXPECT_EQ(std::find(hosts.begin(), hosts.end(), "0.0.0.0:8765"), hosts.end());
    listen_address v6;
    ASSERT_TRUE(parse_listen("[fe80::1]:5", v6, error));
    const auto six = accepted_hosts(v6, 5, {});
    // parse_listen takes the brackets off an IPv6 host; they must be back here, since a Host
    // header carries them.
    EXPECT_NE(std::find(six.begin(), six.end(), "[fe80::1]:5"), six.end());
}

TEST(ServeGuard, RateLimitRefillsOverTime) {
    rate_limit limit(3, 2);  // 3 at once, 2 a second
    // take() is told the time, so the test runs on made-up instants and needs no sleeping.
    const auto t0 = rate_limit::clock::time_point() + std::chrono::hours(1);
    EXPECT_TRUE(limit.take(t0));
    EXPECT_TRUE(limit.take(t0));
    EXPECT_TRUE(limit.take(t0));
    EXPECT_FALSE(limit.take(t0));
    EXPECT_FALSE(limit.take(t0 + std::chrono::milliseconds(400)));  // 0.8 of a token
    // By 600 ms 1.2 tokens have come in since t0, provided the refused take at 400 ms did not
    // throw away its 0.8. One is taken, and the 0.2 left over is too little for the next line.
    EXPECT_TRUE(limit.take(t0 + std::chrono::milliseconds(600)));
    EXPECT_FALSE(limit.take(t0 + std::chrono::milliseconds(600)));
    // A long pause refills to the capacity, no further.
    const auto later = t0 + std::chrono::seconds(60);
    // 60 seconds at 2 a second would be 120 tokens; the capacity holds them at 3.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.take(later)) << i;
    EXPECT_FALSE(limit.take(later));
}

TEST(ServeGuard, TokensAreFreshAndCompared) {
    const std::string a = new_token(), b = new_token();
    // 64 hex digits, that is 32 bytes.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(same_secret(a, a));
    EXPECT_FALSE(same_secret(a, b));
    // Secrets of different lengths must compare as unequal without reading past the shorter one.
    EXPECT_FALSE(same_secret(a, a.substr(1)));
}

// --- the live stream ---------------------------------------------------------

TEST(ServeHub, NewPagesGetTheReportsAndTheNewestState) {
    // Room for 4 entries. Ids count up from 1 over reports and states alike; the flag true marks a
    // state, which replaces the older ones for a new page.
    event_hub hub(4);
    hub.publish("{\"r\":1}", false);
    hub.publish("{\"s\":1}", true);
    hub.publish("{\"r\":2}", false);
    hub.publish("{\"s\":2}", true);
    std::vector<hub_entry> got;
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    // Id 0 means a page that has seen nothing. Entries 1 and 3 are reports and 4 is the newest
    // state; state 2 is left out as outdated, which leaves three.
    ASSERT_TRUE(hub.next(0, got, soon));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "{\"r\":1}");
    EXPECT_EQ(got[1].text, "{\"r\":2}");
    EXPECT_EQ(got[2].text, "{\"s\":2}");
    // Resuming after id 2: everything after it; only the last 4 are kept.
    hub.publish("{\"r\":3}", false);
    // The new report has id 5 and pushes out id 1, so what follows id 2 is 3, 4 and 5.
    ASSERT_TRUE(hub.next(2, got, soon));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.front().id, 3u);
    // Nothing follows id 5, so the call ends at its deadline with an empty list and still returns
    // true: false is kept for a closed hub.
    ASSERT_TRUE(hub.next(5, got, soon));
    EXPECT_TRUE(got.empty());
    // A waiting page wakes for a publish and for the end.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hub.publish("{\"r\":4}", false);
    });
    // The ten seconds are only an upper bound. The publish after about 20 ms must wake the call,
    // which then returns the one new entry, id 6.
    ASSERT_TRUE(hub.next(5, got, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    later.join();
    ASSERT_EQ(got.size(), 1u);
    std::thread closing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hub.close();
    });
    // Here close() ends the wait, and the result is false with nothing left to deliver.
    EXPECT_FALSE(hub.next(6, got, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    closing.join();
    // The argument is the number of streams allowed at once: two claims succeed, the third is
    // refused, and a release makes room for one more.
    EXPECT_TRUE(hub.claim_stream(2));
    EXPECT_TRUE(hub.claim_stream(2));
    EXPECT_FALSE(hub.claim_stream(2));
    hub.release_stream();
    EXPECT_TRUE(hub.claim_stream(2));
}

TEST(ServeHub, NewPagesGetTheNewestHistoryOnly) {
    event_hub hub;
    for (int i = 1; i <= 10; ++i) hub.publish("{\"r\":" + std::to_string(i) + "}", false);
    hub.publish("{\"s\":1}", true);
    std::vector<hub_entry> got;
    // Starts at a value no correct call gives, so the checks show that next() sets it, also when
    // nothing was skipped.
    size_t skipped = 99;
    const auto now = std::chrono::steady_clock::now();
    // At most 3 reports for a new page: of the ten, r 1 to 7 are skipped and 8 to 10 are sent. The
    // state comes on top of the limit, which makes 4 entries.
    ASSERT_TRUE(hub.next(0, got, now, 3, skipped));
    EXPECT_EQ(skipped, 7u);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].text, "{\"r\":8}");
    EXPECT_EQ(got[3].text, "{\"s\":1}");
    // A page that resumes gets everything after its id, whatever the limit.
    ASSERT_TRUE(hub.next(2, got, now, 3, skipped));
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(got.size(), 9u);
    // Closed: what was still to come, and false.
    hub.close();
    // False together with entries: ids 10 and 11 are still handed over, so a caller has to use the
    // list before it acts on the result.
    EXPECT_FALSE(hub.next(9, got, now, 3, skipped));
    EXPECT_EQ(got.size(), 2u);
}

TEST(ServeHub, KeepsAtMostItsBytes) {
    // Room for 100 entries but only 10 bytes of text, so here the bytes decide what is dropped.
    event_hub hub(100, 10);
    hub.publish("123456", false);
    hub.publish("abcdef", false);  // 12 bytes: the first goes
    hub.publish(std::string(50, 'x'), false);  // alone above the bound, still kept
    std::vector<hub_entry> got;
    ASSERT_TRUE(hub.next(0, got, std::chrono::steady_clock::now()));
    ASSERT_EQ(got.size(), 1u);
    // Ids go on counting when entries are dropped, so the entry that remains is still number 3.
    EXPECT_EQ(got[0].id, 3u);
}

// The stepper on a fake session: each played line reports the commands
// given for it, and the state is fixed; each expectation is held or failed
// on its own line.
TEST(ServeStepper, ExpectationsHeldOrFailedOnTheirLines) {
    const ojson shown = ojson::parse(R"({"panels":[{"id":"1","controls":[{"id":"b","enabled":true,
        "properties":[{"name":"statesheet","value":"dest_locked"}]}]}],
        "devices":{"slots":[{"device":12,"index":5,"value":"1"}]}})");
    // Hides the file's sent() within this test: it makes a whole list of events, with only the
    // text of each command filled in.
    auto sent = [](std::vector<std::string> commands) {
        std::vector<event> events;
        for (const std::string& c : commands) {
            ev::command_sent e;
            e.text = c;
            events.push_back(e);
        }
        return events;
    };
    const std::string text =
        "create\n"
        "expect PS '1' '${panels}/p1.vorn_ui'\n"
        "script go\n"
        "expect TP 'a' '1' 'b'\n"       // held
        "expect TP 'wrong'\n"           // failed: another command
        "expect none\n"                 // failed: one more was sent
        "expect control 1 b enabled statesheet=dest_locked\n"  // held
        "expect control 1 b disabled\n"  // failed
        "expect control 2 b enabled\n"   // failed: no panel 2
        "expect slot 12 5 1\n"           // held
        "expect slot 12 6 null\n"        // held: no value
        "expect panel 1 shown\n"         // held
        "expect result null\n"           // not checked here
        "script two\n";                  // refused
    scenario_stepper stepper;
    std::string error;
    ASSERT_TRUE(stepper.open("t.scenario", text, sent({"PS '1' 'dir/p1.vorn_ui'"}), "dir", error)) << error;
    auto play = [&](const std::string& line, std::vector<event>& events, std::string& why) {
        if (line == "script two") return why = "the session has ended", false;
        events = sent({"TP 'a' '1' 'b'", "TP 'b' '1' 'b'", "CE '1' 'b'"});
        return true;
    };
    auto snapshot = [&] { return shown; };
    stepper.run(play, snapshot, {});  // the start's expectations, then script go: stops on its failures
    EXPECT_EQ(stepper.state()["at"], 14);
    stepper.run(play, snapshot, {});  // the refused line
    const ojson stepped = stepper.state();
    std::map<int, std::string> status;
    for (const auto& l : stepped["lines"]) {
        // The stepper lists a closing delete of its own, which is no line of the file, so it is
        // left out of the comparison.
        if (l["text"] != "delete (at the end)") status[l["line"].get<int>()] = l["status"].get<std::string>();
    }
    const std::map<int, std::string> want = {
        {1, "played"}, {2, "held"},    {3, "played"}, {4, "held"},  {5, "failed"},      {6, "failed"}, {7, "held"},
        {8, "failed"}, {9, "failed"}, {10, "held"},   {11, "held"}, {12, "held"}, {13, "not checked"}, {14, "refused"},
    };
    // A line missing from the state gives an empty status here and fails the comparison, with its
    // number in the message.
    for (const auto& [line, st] : want) EXPECT_EQ(status[line], st) << "line " << line;
    const ojson lines = stepped["lines"];
    EXPECT_NE(lines[4]["detail"].get<std::string>().find("TP 'b' '1' 'b'"), std::string::npos) << lines[4];
    EXPECT_NE(lines[7]["detail"].get<std::string>().find("it shows \"enabled\""), std::string::npos) << lines[7];
    EXPECT_EQ(stepper.state()["at"], 14);  // a refused line is not passed
}

TEST(ServeStepper, RunsStopAtABreakpointAndTheFileMustRead) {
    scenario_stepper stepper;
    std::string error;
    // A file that does not read is refused as a whole, with its name and the faulty line in the
    // message; the same stepper can then open another.
    EXPECT_FALSE(stepper.open("bad.scenario", "script go\nexpect nonsense\n", {}, "", error));
    EXPECT_NE(error.find("bad.scenario:2:"), std::string::npos) << error;
    ASSERT_TRUE(stepper.open("t.scenario", "script a\nscript b\nscript c\n", {}, "", error)) << error;
    std::vector<std::string> played;
    auto play = [&](const std::string& line, std::vector<event>&, std::string&) {
        played.push_back(line);
        return true;
    };
    auto snapshot = [] { return ojson::object(); };
    stepper.run(play, snapshot, {3});
    EXPECT_EQ(played, (std::vector<std::string>{"script a", "script b"}));
    EXPECT_EQ(stepper.state()["at"], 3);
    // A breakpoint on the line where a run begins must not stop it again, or the run could never
    // get past it.
    stepper.run(play, snapshot, {3});  // from the breakpoint itself: on
    EXPECT_EQ(played.size(), 3u);
    // 0 means that no line is left to play; line numbers start at 1.
    EXPECT_EQ(stepper.state()["at"], 0);
}

}  // namespace
