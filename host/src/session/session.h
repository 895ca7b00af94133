// session/: the session, its event stream, tally and check registry; scenario and random runs.
//
// A session: one script of a loaded module, driven through the real boundary.
//
// The session is the host side of the protocol. It creates the script with
// its own callback object and the panel directory, plays steps (events into
// the component, setup of the models, expectations), carries out every
// command the component sends, keeps the ownership ledger, and reports all of
// it as events (events.h) to one observer. It never re-enters the component: device reports are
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

#include "models/device_model.h"
#include "boundary/diag_capture.h"
#include "models/ledger.h"
#include "boundary/loader.h"
#include "models/panel_model.h"
#include "scenario/scenario.h"
#include "session/check.h"
#include "session/events.h"
#include "session/tally.h"

namespace vorn_host {

class session {
public:
    // out: borrowed; sees every event. promise: the check the component is
    // held to besides the ledger (borrowed, registered; null: none).
    session(factory_fn factory, session_config config, event_observer& out, const check_kind* promise = nullptr);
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

    // Called by the host's callback object: the component calls the host.
    void* from_component(void* data, int32_t kind);

    // For the front end that makes the steps: a fault at the current
    // position, counted against the scenario.
    void add_fault(const std::string& message) { fault(message); }
    // A stricter ledger rule for generated runs: every reply that must come
    // back and has not by now is a fault (each reported once; deletion does
    // not report it again).
    void check_ledger_now();
    // Keeps the component's diagnostic channel captured for the session's
    // whole life instead of around each call (faster for long generated
    // runs; the host itself must not write to standard error meanwhile).
    void hold_capture() { capture_.hold(); }
    // Forgets the panels, the devices, the reply rules and holding, for a
    // fresh start between two scripts (no script may be alive).
    void reset_models();

    // A generated run: how many events it played (the result line says so).
    void count_events(uint64_t played) { summary_.events = played; }

    const session_summary& summary() const { return summary_; }
    const panel_model& panels() const { return panels_; }
    const device_model& devices() const { return devices_; }
    bool script_alive() const { return script_ != nullptr; }
    bool stopped() const { return stopped_; }

private:
    class endpoint;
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
    static delivery notification(int32_t kind, const std::string& what);
    void* call(int32_t kind, void* data, const delivery& what);
    void handle_result(int32_t kind, void* data, void* result);
    void deliver();
    void deliver_info(int32_t device, int32_t index, const std::string& value, const std::string& why);
    void press(const step_args::press& a);
    // Component to host.
    void* command(const char* text);
    void release(void* pointer);
    // Expectations.
    void expect(const step& s);
    void check(const step& s, bool held, const std::string& detail);
    // Reporting: every event goes to the tally, the observer and the check,
    // in that order; what the check finds broken comes back as faults.
    void emit(const event& e);
    void fault(const std::string& message, int line = -1);
    void drain_diagnostics();
    std::string where(int line = -1) const;
    std::string expand(const std::string& text) const;
    // ${panels} in every text of the step's arguments.
    void expand_args(step& s) const;

    factory_fn factory_;
    session_config config_;
    event_observer& out_;
    const check_kind* promise_;
    std::unique_ptr<vorn_host::check> check_;
    endpoint* endpoint_;

    panel_model panels_;
    device_model devices_;
    ledger ledger_;
    diag_capture capture_;
    std::vector<reply_rule> rules_;

    vorn_client_callback* script_ = nullptr;
    bool in_component_ = false;  // inside a call into the component
    bool deleting_ = false;      // inside the script's destructor
    bool as_seen_ = false;       // AS arrived during this deletion
    bool hold_ = false;          // device reports wait for deliver
    bool stopped_ = false;       // the session cannot go on

    // The last event's window.
    std::deque<std::string> sent_;
    std::string diag_;
    std::optional<std::optional<std::string>> result_;  // set when the event made a call

    std::string file_;
    int line_ = 0;
    tally tally_;
    session_summary& summary_ = tally_.summary;  // the tally's, with the outcome set here
};

}  // namespace vorn_host
