// A random run: events drawn from a seed (random_events.h), played against
// new scripts of the module one after another, with every check after every
// event: the ledger (a reply that must come back has come back by the end of
// its event), the protocol faults the session finds, and the lock's promise
// when asked for. The run stops at the first fault, deletes the script, and
// ends; the observer sees it as one scenario named "random seed S" whose
// positions are event numbers.
//
// Events are numbered from 1 in the order played, each script's create and
// delete among them; N counts the events between them. Setup lines (instance
// table, slots, scripted replies) carry the number of the event they precede.
// Nothing of the run is kept beyond the current script, so memory does not
// grow with N.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/loader.h"
#include "session/scenario_run.h"
#include "session/events.h"

namespace vorn_host {

struct random_plan {
    uint64_t events = 0;                // N: events to play besides create and delete
    uint64_t seed = 0;
    std::vector<std::string> commands;  // the component's own script command names
    scenario_checks checks;
};

// "random seed S": the run's name in transcripts and reports.
std::string random_run_name(uint64_t seed);

session_summary play_random(factory_fn factory, const session_config& config, const random_plan& plan,
                            event_observer& out);

}  // namespace vorn_host
