// The prompt: scenario lines typed one at a time at a terminal, each played at
// once on one script of the module, with what the component did (the full
// transcript of the line) and the panels after every event. "help" lists the
// lines, "quit" (or the end of input) deletes the script and ends.
//
// The prompt plays in the host's own process: it is for a person at a
// terminal, who may as well run it under a debugger.
#pragma once

#include <istream>
#include <ostream>

#include "session/session_setup.h"

namespace vorn_host {

// Returns the exit code of the session's outcome (session/exit_codes.h): passed
// when every expectation held and the ledger stayed clean, failed otherwise,
// null_script when the factory returned null, bad_input for a malformed panel
// file.
int run_prompt(const module_access& access, const session_config& config, const scenario_checks& checks, std::istream& in,
               std::ostream& out);

// The help text: every line of the language, one a line.
const char* prompt_help();

}  // namespace vorn_host
