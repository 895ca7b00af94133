// Playing one scenario file: a new session of the module (session_setup.h),
// with the check asked for beside the ledger (the lock's promise), reporting
// to an observer.
#pragma once

#include "scenario/scenario.h"
#include "session/events.h"
#include "session/session_setup.h"

namespace vorn_host {

session_summary play_scenario(const module_access& access, const session_config& config, const scenario& s,
                              event_observer& out, const scenario_checks& checks);

}  // namespace vorn_host
