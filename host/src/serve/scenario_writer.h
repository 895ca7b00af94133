// Turns what was done on the live panel into a scenario: each step as it was
// played, followed by an expect line for everything the component sent in
// its window (every command, in order, then "expect none"; the result of a
// script command; the diagnostics it wrote). vorn-host plays the file and it
// passes as long as the component does the same again.
//
// The writer reads the session's events (session/events.h) as the step
// made them: the calls, the commands sent in each, what the first returned
// and the diagnostics; so it does not depend on how a session is run, nor on
// how a report words them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "session/events.h"

namespace vorn_host::serve {

// One step as played: its scenario line, the events it made, those of the
// session's end when the step ended it, and how many report objects all of
// them made (the page is told).
struct played_step {
    std::string line;
    std::vector<event> events;
    std::vector<event> ending;
    size_t reports = 0;
};

struct scenario_header {
    std::string module;  // the module as given to vorn-host serve
    std::string panels;  // the panel directory the session used
    int session = 1;     // which session of the server
    std::string ended;   // how the session ended when it did not go on ("crashed: ..."), else empty
};

// The scenario text; its "Play it with" line names the panel directory and
// the module as absolute paths quoted for a POSIX shell. Where the panel directory appears in a text the
// component sent followed by "/", the text says ${panels}/ instead, so the
// file plays with any --panels that holds the same panel files.
std::string write_scenario(const scenario_header& header, const std::vector<played_step>& steps);

// The expect lines for one step's events, or its ending's (without the step
// line): for each event step among them (a session that stops plays the
// deletion), and for what came outside any step.
std::vector<std::string> expectations_of(const std::vector<event>& events, const std::string& panels);

}  // namespace vorn_host::serve
