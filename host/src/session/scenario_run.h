// Playing one scenario file: a new session of the module, with the check
// asked for beside the ledger (the lock's promise), reporting to an observer.
// The same in the host's own process and in a child.
#pragma once

#include "boundary/loader.h"
#include "scenario/scenario.h"
#include "session/check.h"
#include "session/events.h"

namespace vorn_host {

struct scenario_checks {
    const check_kind* promise = nullptr;  // a registered check to hold the component to (check.h); null: none
};

session_summary play_scenario(factory_fn factory, const session_config& config, const scenario& s,
                              event_observer& out, const scenario_checks& checks);

}  // namespace vorn_host
