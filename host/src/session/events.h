// The event stream: what a session reports as it plays, as plain data.
//
// Every report of a session is one `event`, a value of one of the small
// structs below, handed in order to one `event_observer`. The transcript, the
// JSON Lines and JUnit reports, the tally that sums a scenario up, the
// checks, the replay recorder and the pipe from a child process all read
// the same stream; an observer picks the events it needs and passes over the
// rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "boundary/boundary_calls.h"
#include "boundary/stack_trace.h"
#include "models/device_model.h"
#include "models/command_effects.h"
#include "models/panel_model.h"
#include "scenario/scenario.h"

namespace vorn_host {

struct session_config {
    std::string module;  // the module's name, for display
    std::string panels;  // the panel directory handed to the factory
    size_t report_limit = 10000;  // device reports delivered for one event at most
    // Positions are events of a generated run ("random seed 7, event 12")
    // instead of lines of a file ("x.scenario:12").
    bool numbered_events = false;
};

// One call into the component, as the host made it: which entry it went to,
// the notification it carried (the same value the endpoint delivers) and the
// transcript's description of it.
struct delivery {
    enum call_kind { factory, destructor, notification } call = notification;
    // A callback's kind and data; the factory's panel directory as a text.
    ::vorn_host::notification data;
    std::string what;  // the transcript's description of the call
    // The text (a press's message) is the null pointer: no data, a word, or
    // a null message.
    bool null_text() const {
        return data.form == notification_form::null || data.form == notification_form::word ||
               (data.form == notification_form::button && data.message_null);
    }
    bool has_word() const { return data.form == notification_form::word; }

private:
    using notification_form = ::vorn_host::notification::form_kind;
};

struct session_summary {
    enum outcome_kind {
        passed,       // every expectation held, the ledger is clean
        failed,       // an expectation failed or a fault was found
        null_script,  // the factory returned null
        bad_input,    // a panel file the component showed breaks the format
        crashed,      // the component ended its process (isolated runs only)
        timed_out,    // a call into the component did not return in time (isolated runs only)
        not_started,  // the relay (or wine) did not start or load the module in time (isolated runs only)
    } outcome = passed;
    std::string file;
    size_t expectations = 0;  // expectations checked
    size_t failed_expectations = 0;
    size_t faults = 0;
    std::vector<std::string> problems;  // "file:line: message", in order (the first tally::kept_problems)
    std::vector<std::string> problem_ids;  // each kept problem's identifier (session/fault_ids.h)
    size_t problems_not_kept = 0;       // problems beyond those kept
    size_t faults_not_reported = 0;     // faults counted beyond tally::reported_faults, not reported
    std::string error;                  // for null_script, bad_input, crashed, timed_out and not_started
    std::vector<std::string> last_events;  // crashed, timed_out: the last steps before it
    int signal = 0;                     // crashed: the signal that ended the process (0: none)
    std::vector<stack_frame> stack;     // crashed, timed_out: where the component was, innermost first
    std::string promise;                // the promise checked besides the ledger ("lock"), if any
    std::optional<uint64_t> events;     // a generated run: the events played (0 too); none for a scenario
};

// The word a report uses for an outcome: "passed", "failed", "stopped",
// "crashed", "timed out", "could not start".
const char* verdict_name(session_summary::outcome_kind outcome);

namespace ev {

// A scenario (or a generated run) begins.
struct began {
    std::string file;
    session_config config;
};
// A step begins: every step that acts or shows (expectations come as
// `expectation`).
struct step_began {
    step_kind kind = step_kind::create;
    int line = 0;
    std::string source;
};
// A call into the component. Whatever an observer wrote so far must reach
// its destination now: the component may end the process.
struct called {
    delivery what;
};
// What the call returned: null (also a kind-3 pointer that is no buffer of
// the script's), a pointer (any other kind), the script (the factory), a
// kind-3 buffer (its text copied), or the script deleted.
struct returned {
    enum form_kind { null, pointer, script, buffer, deleted } form = null;
    std::string text;  // buffer: its text, copied
};
// The transcript's words for it: "returned null", "returned \"text\"", ...
std::string said(const returned& r);
// A command the component sent, the host's reply (none: null) and a note;
// code: what came of it; command: the text as parsed (valid unless code is
// malformed; then only its name, when the text begins with one).
struct command_sent {
    std::string text;
    std::optional<std::string> reply;
    std::string note;
    command_code code = command_code::carried_out;
    host_command command;
};
// A buffer handed back, in either direction.
struct released {
    std::string what;
};
// Text the component wrote to its diagnostic channel.
struct diagnostics {
    std::string text;
};
// Text the module wrote to its standard output or standard error (a module
// in a child process), at most output_capture::kept_limit bytes of it; cut:
// the bytes written beyond that, not kept.
struct output {
    enum stream_kind { out, err } stream = out;
    std::string text;
    uint64_t cut = 0;
};
// "stdout", "stderr": the name reports give a stream.
inline const char* stream_name(output::stream_kind s) { return s == output::out ? "stdout" : "stderr"; }
// What the host did besides a command: code says which, text in words.
enum class note_code {
    reports_dropped,      // undelivered device reports dropped at deletion
    no_such_control,      // a press of a control no shown panel has
    change_not_reported,  // a slot changed that no script registered
    nothing_to_deliver,   // deliver with no device report waiting
};
struct note {
    note_code code = note_code::reports_dropped;
    std::string text;
};
// What looked wrong without failing the scenario.
struct warning {
    std::string text;
};
// A fault of the component: a broken rule of the boundary, of the ledger or
// of a promise a check holds it to. where: "file:line" or "run, event N".
struct fault {
    std::string where;
    std::string message;
    std::string id = std::string();  // the kind's stable identifier (session/fault_ids.h); empty: by its message
};
// An expectation, held or not.
struct expectation {
    step_kind kind = step_kind::expect_none;
    int line = 0;
    std::string source;
    bool held = true;
    std::string where;
    std::string detail;  // why it failed
};
// A show line: the panels (only: one panel's id, or all), or the devices.
struct panels_shown {
    panel_model panels;
    std::string only;
};
struct devices_shown {
    device_model devices;
};
// The scenario ended, with its verdict.
struct ended {
    session_summary summary;
};
// The whole run ended: scenarios (a random run counting as one) passed and
// failed, and the exit code.
struct run_ended {
    size_t passed = 0;
    size_t failed = 0;
    int exit_code = 0;
};

}  // namespace ev

using event = std::variant<ev::began, ev::step_began, ev::called, ev::returned, ev::command_sent, ev::released,
                           ev::diagnostics, ev::output, ev::note, ev::warning, ev::fault, ev::expectation, ev::panels_shown,
                           ev::devices_shown, ev::ended, ev::run_ended>;

// The one way to observe a session.
class event_observer {
public:
    virtual ~event_observer() = default;
    virtual void on(const event& e) = 0;
};

// Builds a visitor from lambdas: std::visit(overloaded{[](const ev::note&) {...}, ...}, e).
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

}  // namespace vorn_host
