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

#include "boundary/loader.h"
#include "session/scenario_run.h"

namespace vorn_host {

// Returns the exit code: 0 when every expectation held and the ledger stayed
// clean, 1 otherwise, 5 when the factory returned null, 6 for a malformed
// panel file.
int run_prompt(factory_fn factory, const session_config& config, const scenario_checks& checks, std::istream& in,
               std::ostream& out);

// The help text: every line of the language, one a line.
const char* prompt_help();

}  // namespace vorn_host
