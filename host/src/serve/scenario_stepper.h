// A scenario opened in the live panel, stepped through on the session: each
// setup or event line played as the page plays a line, each expectation
// after it checked against what that step did (the commands it sent, in order)
// and the state the page shows (panels, controls, slots). A failing
// expectation stops a run, on its line; a breakpoint on a line stops a run
// before it.
//
// The stepper holds the lines and their outcomes; the server plays them
// (play) and reads the state (snapshot), so it depends on no session.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario/scenario.h"
#include "session/events.h"

namespace vorn_host::serve {

class scenario_stepper {
public:
    using json = nlohmann::ordered_json;
    // Plays one line; false with a message when it was refused. events: the
    // events the step made.
    using play_fn = std::function<bool(const std::string& line, std::vector<event>& events, std::string& error)>;
    using snapshot_fn = std::function<json()>;

    // Reads a scenario's text; false with its first errors. The first create
    // (the session's start) is not played again: created holds its events.
    bool open(const std::string& name, const std::string& text, const std::vector<event>& created,
              const std::string& panels, std::string& error);
    bool opened() const { return !steps_.empty(); }
    void close();

    // One step: the next setup or event line, then the expectations after it.
    // Returns false when nothing is left or the line was refused.
    bool step(const play_fn& play, const snapshot_fn& snapshot);
    // Steps until the end, a failing expectation, or a line in breakpoints
    // (not played: the run stops before it).
    void run(const play_fn& play, const snapshot_fn& snapshot, const std::vector<int>& breakpoints);

    // {name, at (the next line), failed, lines: [{line, text, kind: play|expect|skip, status, detail}]}
    json state() const;

private:
    struct line_state {
        vorn_host::step s;
        std::string kind;    // play, expect, skip
        std::string status;  // "", played, held, failed, refused, not checked
        std::string detail;
    };
    void check_expectations(const snapshot_fn& snapshot);
    void check(line_state& l, const json& shown);

    std::string name_;
    std::string panels_;
    std::vector<line_state> steps_;
    size_t at_ = 0;
    std::vector<std::string> sent_;  // the commands of the last step played
    size_t next_command_ = 0;
    bool failed_ = false;
};

}  // namespace vorn_host::serve
