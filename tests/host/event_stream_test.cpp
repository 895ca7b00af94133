// The event stream from a session: a check that registers itself (here, one
// of this file) is found by its name and by a module's InternalName, sees
// the stream from the scenario's beginning, and what it finds broken comes
// back as a fault at the call that broke it, in order, counted once in the
// verdict; the run's closing figures are summed from the scenarios' ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boundary/direct_endpoint.h"
#include "cli/run_observers.h"
#include "scenario/scenario.h"
#include "session/check.h"
#include "session/event_stream.h"
#include "session/session.h"
#include "session/tally.h"

using namespace vorn_host;

namespace {

// A component that says CE for "script say" and sends AS when deleted.
class chatty : public vorn_client_callback {
public:
    explicit chatty(vorn_client_callback* host) : host_(host) {}
    ~chatty() override { host_->callback(const_cast<char*>("AS"), vorn_kind_command); }
    void* callback(void* data, int32_t kind) override {
        if (kind == vorn_kind_script && data && std::strcmp(static_cast<const char*>(data), "say") == 0) {
            host_->callback(const_cast<char*>("CE '1' '1'"), vorn_kind_command);
        }
        return nullptr;
    }

private:
    vorn_client_callback* host_;
};

vorn_client_callback* make_chatty(vorn_client_callback* host, const char*) { return new chatty(host); }

// A check that holds the component to never being told "script break", and
// keeps what it saw.
std::vector<std::string> seen_by_check;

class no_break : public check {
public:
    std::vector<std::string> on(const event& e) override {
        if (const auto* b = std::get_if<ev::began>(&e)) seen_by_check.push_back("began " + b->file);
        if (const auto* c = std::get_if<ev::called>(&e)) last_ = c->what.data.text;
        if (std::holds_alternative<ev::returned>(e) && last_ == "break") {
            last_.clear();
            return {"the no-break promise: was told \"break\""};
        }
        return {};
    }

private:
    std::string last_;
};

const check_kind no_break_kind = {"no-break", "chatty", [] { return std::unique_ptr<check>(new no_break); }};
const check_registration registered(no_break_kind);

// Every event as a short line.
class log_of : public event_observer {
public:
    std::vector<std::string> lines;
    void on(const event& e) override {
        std::visit(overloaded{
                       [&](const ev::step_began& s) { lines.push_back("step " + s.source); },
                       [&](const ev::returned& r) { lines.push_back(ev::said(r)); },
                       [&](const ev::command_sent& c) { lines.push_back("-> " + c.text); },
                       [&](const ev::fault& f) { lines.push_back("FAULT " + f.where + ": " + f.message); },
                       [&](const ev::expectation& x) { lines.push_back(x.source + (x.held ? " ok" : " FAILED")); },
                       [&](const auto&) {},
                   },
                   e);
    }
};

TEST(Checks, AreFoundByNameAndByTheModulesInternalName) {
    EXPECT_EQ(find_check("no-break"), &no_break_kind);
    EXPECT_EQ(check_for_module("chatty"), &no_break_kind);
    EXPECT_EQ(find_check("no-such"), nullptr);
    EXPECT_EQ(check_for_module(""), nullptr);  // a module without an InternalName picks none
    bool listed = false;
    for (const check_kind* k : registered_checks()) listed = listed || k == &no_break_kind;
    EXPECT_TRUE(listed);
}

TEST(Checks, ABrokenPromiseIsAFaultAtItsCallInTheStreamAndTheVerdict) {
    scenario_parse parsed = parse_scenario("s.scenario", "script say\nexpect CE '1' '1'\nscript break\nexpect none\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    session_config config;
    config.module = "chatty.so";
    config.panels = ".";
    log_of log;
    tally outside;
    event_stream to;
    to.add(log);
    to.add(outside);
    seen_by_check.clear();
    direct_endpoint component(make_chatty);
    session run(component, config, to, &no_break_kind);
    const session_summary summary = run.play(parsed.content);

    EXPECT_EQ(seen_by_check, std::vector<std::string>{"began s.scenario"});
    const std::vector<std::string> expected = {
        "step create (implied)",
        "returned the script",
        "step script say",
        "-> CE '1' '1'",
        "returned null",
        "expect CE '1' '1' ok",
        "step script break",
        "returned null",
        "FAULT s.scenario:3: the no-break promise: was told \"break\"",
        "expect none ok",
        "step delete (at the end)",
        "-> AS",
        "deleted",
    };
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(summary.outcome, session_summary::failed);
    EXPECT_EQ(summary.faults, 1u);
    EXPECT_EQ(summary.expectations, 2u);
    EXPECT_EQ(summary.promise, "no-break");
    EXPECT_EQ(summary.problems, std::vector<std::string>{"s.scenario:3: the no-break promise: was told \"break\""});
    // A tally of the same stream, outside the session, sums it up alike.
    EXPECT_EQ(outside.summary.faults, summary.faults);
    EXPECT_EQ(outside.summary.expectations, summary.expectations);
    EXPECT_EQ(outside.summary.problems, summary.problems);
}

// A component whose calls give each typed field: a missing panel file at
// its creation; for "script go" a command carried out, a malformed one and a
// buffer returned; AS when deleted.
class typed : public vorn_client_callback {
public:
    explicit typed(vorn_client_callback* host) : host_(host) {
        host_->callback(const_cast<char*>("PS '1' 'no/such.vorn_ui'"), vorn_kind_command);
    }
    ~typed() override { host_->callback(const_cast<char*>("AS"), vorn_kind_command); }
    void* callback(void* data, int32_t kind) override {
        if (kind != vorn_kind_script || !data || std::strcmp(static_cast<const char*>(data), "go") != 0) return nullptr;
        host_->callback(const_cast<char*>("IR 4 1 2"), vorn_kind_command);
        host_->callback(const_cast<char*>("XX bad"), vorn_kind_command);
        return done_;
    }

private:
    vorn_client_callback* host_;
    char done_[5] = "done";
};

vorn_client_callback* make_typed(vorn_client_callback* host, const char*) { return new typed(host); }

// Every event's typed fields as a short line; no sentence is read.
class typed_log : public event_observer {
public:
    std::vector<std::string> lines;
    void on(const event& e) override {
        std::visit(overloaded{
                       [&](const ev::called& c) {
                           const delivery& d = c.what;
                           if (d.call != delivery::notification) return;
                           lines.push_back("call kind " + std::to_string(d.data.kind) + " " +
                                           (d.null_text() ? std::string("null") : "'" + d.data.text + "'"));
                       },
                       [&](const ev::returned& r) {
                           static const char* const forms[] = {"null", "pointer", "script", "buffer", "deleted"};
                           lines.push_back(std::string("returned ") + forms[r.form] + (r.text.empty() ? "" : " '" + r.text + "'"));
                       },
                       [&](const ev::command_sent& c) {
                           static const char* const codes[] = {"carried out",     "malformed",
                                                               "script ends",     "stray end",
                                                               "no panel file",   "malformed panel file",
                                                               "scripted reply"};
                           std::string texts;
                           for (const std::string& t : c.command.texts) texts += " [" + t + "]";
                           lines.push_back(std::string(codes[static_cast<int>(c.code)]) + ": " + c.command.name + texts);
                       },
                       [&](const ev::note& n) { lines.push_back("note " + std::to_string(static_cast<int>(n.code))); },
                       [&](const auto&) {},
                   },
                   e);
    }
};

TEST(Events, CarryTheResultsFormTheCommandsCodeAndTheParsedCommand) {
    scenario_parse parsed = parse_scenario("s.scenario", "script go\npress nowhere\ndeliver\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    session_config config;
    config.module = "typed.so";
    config.panels = ".";
    typed_log log;
    missing_panels missing;
    event_stream to;
    to.add(log);
    to.add(missing);
    direct_endpoint component(make_typed);
    session run(component, config, to);
    run.play(parsed.content);
    const std::vector<std::string> expected = {
        "no panel file: PS [1] [no/such.vorn_ui]",
        "returned script",
        "call kind 3 'go'",
        "carried out: IR",
        "malformed: XX",
        "returned buffer 'done'",
        "call kind 5 'done'",  // a hand-back: no result of its own
        "note " + std::to_string(static_cast<int>(ev::note_code::no_such_control)),
        "call kind 2 ''",
        "returned null",
        "note " + std::to_string(static_cast<int>(ev::note_code::nothing_to_deliver)),
        "script ends: AS",
        "returned deleted",
    };
    EXPECT_EQ(log.lines, expected);
    // The command line's list of missing panel files reads the code and the
    // parsed file name.
    EXPECT_EQ(missing.files(), std::vector<std::string>{"no panel file no/such.vorn_ui (shown by s.scenario)"});
}

TEST(RunTally, CountsEachScenarioOnceAndKeepsTheWorstCode) {
    struct {
        std::vector<session_summary::outcome_kind> outcomes;
        size_t passed, failed;
        int code;
    } cases[] = {
        {{}, 0, 0, 0},
        {{session_summary::passed, session_summary::passed}, 2, 0, 0},
        {{session_summary::timed_out, session_summary::failed, session_summary::passed}, 1, 2, 50},
        {{session_summary::null_script, session_summary::crashed, session_summary::bad_input}, 0, 3, 40},
        {{session_summary::not_started, session_summary::timed_out}, 0, 2, 60},
    };
    for (const auto& c : cases) {
        run_tally totals([](session_summary::outcome_kind o) { return 10 * static_cast<int>(o); });
        for (session_summary::outcome_kind o : c.outcomes) {
            session_summary s;
            s.outcome = o;
            totals.on(ev::began{"x", session_config()});
            totals.on(ev::ended{s});
        }
        EXPECT_EQ(totals.totals().passed, c.passed);
        EXPECT_EQ(totals.totals().failed, c.failed);
        EXPECT_EQ(totals.totals().exit_code, c.code);
    }
}

}  // namespace
