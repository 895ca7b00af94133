// Playing one scenario file: a new session of the module (session_setup.h),
// with the checkers asked for beside the ledger (the lock's promise),
// reporting to a listener.
#pragma once

#include "scenario/scenario.h"
#include "session/session_listener.h"
#include "session/session_setup.h"

namespace vorn_host {

session_summary play_scenario(const module_access& access, const session_config& config, const scenario& s,
                              session_listener& out, const scenario_checks& checks);

}  // namespace vorn_host
