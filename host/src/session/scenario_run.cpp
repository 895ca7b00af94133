/*
 * Plays one scenario in a session that lives only for this call, and returns the session's
 * summary.
 */
#include "session/scenario_run.h"

#include "session/session.h"

namespace vorn_host {

session_summary play_scenario(factory_fn factory, const session_config& config, const scenario& s,
                              event_observer& out, const scenario_checks& checks) {
    session run(factory, config, out, checks.promise);
    return run.play(s);
}

}  // namespace vorn_host
