// The live panel's backend on vorn-host's session: each session runs in a
// child process of its own (vorn-host itself, started again as a session
// child), which loads the module, creates the script and plays one scenario
// line at a time as the server sends them; every report comes back over the
// isolation stream and is turned here into the JSON report objects and the
// state the page shows. A component that crashes or hangs ends its child
// only: the session is then "crashed" or "timed out" and can be started
// again.
#pragma once

#include <memory>
#include <string>

#include "serve/panel_backend.h"

namespace vorn_host::serve {

struct session_backend_config {
    std::string module;   // the module's path, as given
    std::string panels;   // the panel directory handed to the factory
    double timeout = 10;  // seconds one call into the component may take; 0: no limit
    std::string program;  // the program a session child runs (vorn-host itself)
};

std::unique_ptr<panel_backend> make_session_backend(const session_backend_config& config);

// A session child's whole life: reads scenario lines from in_fd, one a line,
// plays each, and reports over out_fd; ends (deleting the script) at the end
// of its input. Returns the process's exit code.
int run_session_child(const std::string& module, const std::string& panels, int session, int in_fd, int out_fd);

}  // namespace vorn_host::serve
