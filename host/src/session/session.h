// session/: the session, its event stream, tally and check registry; scenario and random runs.
//
// A session: one script of a loaded module, driven through the real boundary.
//
// The session is the host side of the protocol. Through an endpoint
// (boundary/endpoint.h: in this process, or in a child behind the relay) it
// creates the script with the panel directory, plays steps (events into the
// component, setup of the models, expectations), carries out every command
// the component sends, keeps the ownership ledger, and reports all of it as
// events (events.h) to one observer. When the endpoint fails (the component
// crashed, hung or broke the relay protocol) the session ends with that
// verdict. It never re-enters the component: device reports are
// queued and delivered one at a time after the call that caused them
// returns.
//
// Expectations look at the window of the last event: the commands it caused
// (its own call and the reports delivered after it) and the diagnostics
// written meanwhile. Each command expectation takes the next command of the
// window; "expect none" holds when none is left.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boundary/endpoint.h"
#include "models/device_model.h"
#include "models/ledger.h"
#include "models/panel_model.h"
#include "scenario/scenario.h"
#include "session/check.h"
#include "session/events.h"
#include "session/recent_events.h"
#include "session/tally.h"
#include "util/kept_text.h"

namespace vorn_host {

// The verdict of a failed endpoint: crashed, timed out or not started.
session_summary::outcome_kind outcome_of(const endpoint_failure& failure);

class session : private host_side {
public:
    // to: the endpoint the component is reached through; out: sees every
    // event; promise: the check the component is held to besides the ledger
    // (registered; null: none). All borrowed for the session's life.
    session(endpoint& to, session_config config, event_observer& out, const check_kind* promise = nullptr);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Plays a whole scenario: begin, every step, finish.
    session_summary play(const scenario& s);

    // The same in pieces, for front ends that make their own steps.
    void begin(const std::string& file);
    // Plays one step; false once the session cannot go on (the factory gave
    // null, or a panel file broke the format).
    bool play_step(const step& s);
    // Deletes a script still alive and sums up.
    session_summary finish();

    // For the front end that makes the steps: a fault at the current
    // position, counted against the scenario.
    void add_fault(const std::string& message) { fault(message); }
    // A stricter ledger rule for generated runs: every reply that must come
    // back and has not by now is a fault (each reported once; deletion does
    // not report it again).
    void check_ledger_now();
    // Keeps the component's diagnostic channel captured for the session's
    // whole life instead of around each call (faster for long generated
    // runs; in this process, the host itself must not write to standard
    // error meanwhile).
    void hold_capture() { endpoint_.hold_capture(); }
    // Forgets the panels, the devices, the reply rules and holding, for a
    // fresh start between two scripts (no script may be alive).
    void reset_models();

    // A generated run: how many events it played (the result line says so).
    void count_events(uint64_t played) { summary_.events = played; }

    const session_summary& summary() const { return summary_; }
    const panel_model& panels() const { return panels_; }
    const device_model& devices() const { return devices_; }
    // The replies handed out, and which have come back.
    const ledger& replies() const { return ledger_; }
    bool script_alive() const { return alive_; }
    bool stopped() const { return stopped_; }

private:
    struct reply_rule {
        std::string pattern;
        std::string text;
        bool null = false;
        bool once = false;
        int line = 0;
    };

    // Events.
    void create();
    void destroy();
    static delivery described(int32_t kind, notification::form_kind form, const std::string& what);
    // Delivers the call's notification and handles what it returned.
    void notify(const delivery& call);
    void handle_result(int32_t kind, const std::string& data_text, const call_result& result);
    void lost();
    void deliver();
    void deliver_info(int32_t device, int32_t index, const std::string& value, const std::string& why);
    void press(const step_args::press& a);
    // Component to host.
    host_answer answer_host_call(const host_call& call) override;
    void endpoint_lost(const std::string& diagnostics) override;
    host_answer command(const host_call& call);
    void release(const host_call& call);
    // Expectations.
    void expect(const step& s);
    // Reports the expectation s, held or not (detail: why it failed).
    void conclude(const step& s, bool held, const std::string& detail);
    // Reporting: every event goes to the tally, the observer and the check,
    // in that order; what the check finds broken comes back as faults.
    void emit(const event& e);
    void fault(const std::string& message, int line = -1);
    void show_diagnostics(const std::string& text);
    // Reports what the module wrote to its standard output and error since
    // the endpoint was last asked.
    void show_output();
    std::string where(int line = -1) const;
    std::string expand(const std::string& text) const;
    // ${panels} in every text of the step's arguments.
    void expand_args(step& s) const;

    endpoint& endpoint_;
    session_config config_;
    event_observer& out_;
    const check_kind* promise_;
    std::unique_ptr<check> check_;

    panel_model panels_;
    device_model devices_;
    ledger ledger_;
    recent_events recent_;
    std::vector<reply_rule> rules_;

    bool alive_ = false;         // a script exists
    bool lost_ = false;          // the endpoint failed: the component crashed or hung
    bool deleting_ = false;      // inside the script's destructor
    bool as_seen_ = false;       // AS arrived during this deletion
    bool hold_ = false;          // device reports wait for deliver
    bool stopped_ = false;       // the session cannot go on

    // The last event's window.
    std::deque<kept_text> sent_;  // bounded: a command may be 16 MiB
    std::string diag_;
    std::optional<std::optional<std::string>> result_;  // set when the event made a call

    std::string file_;
    int line_ = 0;
    tally tally_;
    session_summary& summary_ = tally_.summary;  // the tally's, with the outcome set here
};

}  // namespace vorn_host
