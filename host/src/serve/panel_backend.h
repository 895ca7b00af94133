// The narrow interface the live panel's server drives: one session of a
// module at a time (a script and the host's models around it), what it
// shows, what can be done to it, and the report objects it makes.
//
// Report objects are those of vorn-host's JSON Lines report ("setup",
// "event" with its calls, commands, replies, hand-backs, diagnostics, notes,
// warnings and faults, and "verdict" when a session ends), so the page and
// the scenario writer read one format whatever runs the session.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "serve/actions.h"
#include "serve/scenario_writer.h"
#include "session/events.h"

namespace vorn_host::serve {

// What one action did.
struct action_outcome {
    bool played = false;  // false: refused, nothing was played
    std::string error;    // refused: why
    played_step step;     // played: its line and the report objects it made
};

// Where the session stands: running, or how it ended (passed or failed: it
// was ended, or none has begun; null_script, bad_input: the session stopped).
struct session_status {
    bool running = false;
    session_summary::outcome_kind outcome = session_summary::passed;  // not running: how it ended
    std::string error;                                                  // ended early: why
};

class panel_backend {
public:
    using json = nlohmann::ordered_json;
    // Called with every report object as it is made, from the backend's own
    // thread, never concurrently with itself; it must not wait (the session
    // waits with it).
    using report_sink = std::function<void(const json& report)>;

    virtual ~panel_backend() = default;

    // Set once, before the first start.
    virtual void on_report(report_sink sink) = 0;

    // Starts a new session: the script is created (its creation is the
    // outcome's step). A session already running is ended first.
    virtual action_outcome start() = 0;

    // Plays one action (not restart: the server calls start for that). One
    // action at a time; returns when the component has done with it, or the
    // time limit ended the session.
    virtual action_outcome act(const action& a) = 0;

    // Ends the session: the script is deleted (expecting AS) and the
    // session's verdict reported. Safe to call more than once.
    virtual void stop() = 0;

    // What the page shows, as one JSON object:
    //   session  {number, status: "running" | "stopped" | "crashed" | "timed out" | "ended",
    //             stop_reason (stopped: "null script", "bad input"),
    //             error, signal_name, script: whether the script exists}
    //   panels   [{id, file, title, controls: [{id, enabled, properties: [{name, value}]}],
    //             looks: [{state, colour, label}]}]
    //   devices  {instances: [{name, device, second}], slots: [{device, index, value, registered}],
    //             registrations: [{device, first, last}]}
    //   ledger   [{reply, command, line}]: replies that must come back and have not yet
    //   held     [{device, index, value, cause}]: device reports held back (hold),
    //            in the order a deliver sends them
    //   missing_panels [{id, file}]: panels the script showed whose file does not
    //            exist (the last show of each id; a later good show clears it)
    virtual json snapshot() = 0;

    // The session's status, as snapshot's "session" words it.
    virtual session_status status() = 0;

    // The saved-scenario header facts for the session now.
    virtual scenario_header header() = 0;
};

}  // namespace vorn_host::serve
