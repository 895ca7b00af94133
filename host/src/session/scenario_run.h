// Playing one scenario file: a new session of the module, with the checkers
// asked for beside the ledger (the lock's promise), reporting to a listener.
// The same in the host's own process and in a child.
#pragma once

#include "boundary/loader.h"
#include "scenario/scenario.h"
#include "session/session_listener.h"

namespace vorn_host {

struct scenario_checks {
    bool lock_promise = false;  // hold the component to the router lock button's promise (lock_promise.h)
};

session_summary play_scenario(factory_fn factory, const session_config& config, const scenario& s,
                              session_listener& out, const scenario_checks& checks);

}  // namespace vorn_host
