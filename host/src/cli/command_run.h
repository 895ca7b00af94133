// One run of vorn-host's command line, in the order it goes: the files it
// writes checked, the scenarios collected, picked and read, the report files
// opened, the module held to the preflight (checks/preflight.h) and loaded,
// then the prompt, or the scenarios and the random run played into the
// run's observers (run_observers.h), and the closing line and exit code.
#pragma once

#include <string>

#include "cli/options.h"

namespace vorn_host {

// A usage error is one line on standard error; --help has the rest.
int usage_error(const std::string& message);

// argv0: how the program was called (the random run's replay line names it).
int run_command_line(const options& o, const std::string& argv0);

}  // namespace vorn_host
