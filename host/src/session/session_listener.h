// What a session reports as it plays: the events a front end shows (the text
// transcript now; other reports can listen the same way).
#pragma once

#include <string>
#include <vector>

#include "models/device_model.h"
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

// One call into the component, as the host made it: what a checker or a
// machine-readable report needs besides the transcript's description.
struct delivery {
    enum call_kind { factory, destructor, notification } call = notification;
    int32_t kind = 0;       // the notification kind (any value for raw)
    std::string what;       // the transcript's description of the call
    std::string text;       // kinds 3, 6, 7, 5 and raw texts; kind 1: the value; kind 2: the message
    bool null_text = false;  // the text (or kind 2's message) is the null pointer
    bool has_word = false;  // kind 4 and raw words: the data word
    int64_t word = 0;
    int32_t device = 0;     // kind 1
    int32_t index = 0;      // kind 1
    std::string control;    // kind 2: the control id
};

struct session_summary {
    enum outcome_kind {
        passed,       // every expectation held, the ledger is clean
        failed,       // an expectation failed or a fault was found
        null_script,  // the factory returned null
        bad_input,    // a panel file the component showed breaks the format
        crashed,      // the component ended its process (isolated runs only)
        timed_out,    // a call into the component did not return in time (isolated runs only)
    } outcome = passed;
    std::string file;
    size_t expectations = 0;  // expectations checked
    size_t failed_expectations = 0;
    size_t faults = 0;
    std::vector<std::string> problems;  // "file:line: message", in order
    std::string error;                  // for null_script, bad_input, crashed and timed_out
    std::vector<std::string> last_events;  // crashed, timed_out: the last steps before it
    int signal = 0;                     // crashed: the signal that ended the process (0: none)
    std::string promise;                // the promise checked besides the ledger ("lock"), if any
    uint64_t events = 0;                // a generated run: the events played
};

// The word a report uses for an outcome: "passed", "failed", "stopped",
// "crashed", "timed out".
const char* verdict_name(session_summary::outcome_kind outcome);

// Every event has a no-op default: a listener overrides what it needs.
class session_listener {
public:
    virtual ~session_listener() = default;
    // A scenario begins.
    virtual void begin(const std::string& /*file*/, const session_config& /*config*/) {}
    // A step that acts begins (expectations report through expectation()).
    virtual void begin_step(const step& /*s*/) {}
    // A call into the component (what.what describes it), and what it
    // returned.
    virtual void call(const delivery& /*what*/) {}
    virtual void returned(const std::string& /*what*/) {}
    // A command the component sent, the host's reply (null: none) and notes.
    virtual void command(const std::string& /*text*/, const char* /*reply*/, const std::string& /*note*/) {}
    // A buffer handed back, in either direction.
    virtual void release(const std::string& /*what*/) {}
    // Text the component wrote to its diagnostic channel.
    virtual void diagnostics(const std::string& /*text*/) {}
    // What the host did, and what looked wrong without failing the scenario.
    virtual void note(const std::string& /*text*/) {}
    virtual void warning(const std::string& /*text*/) {}
    // A protocol or ownership fault of the component.
    virtual void fault(const std::string& /*where*/, const std::string& /*message*/) {}
    // An expectation, held or not.
    virtual void expectation(const vorn_host::step& /*s*/, bool /*held*/, const std::string& /*where*/, const std::string& /*detail*/) {}
    virtual void show_panels(const panel_model& /*panels*/, const std::string& /*only*/) {}
    virtual void show_devices(const device_model& /*devices*/) {}
    // The scenario ended.
    virtual void end(const session_summary& /*summary*/) {}
    // Called before every call into the component: output written so far
    // must reach its destination (the component may crash the process).
    virtual void flush() {}
};

}  // namespace vorn_host
