#include "session/scenario_run.h"

#include "session/listener_fanout.h"
#include "checks/lock_promise.h"
#include "session/session.h"

namespace vorn_host {

session_summary play_scenario(factory_fn factory, const session_config& config, const scenario& s,
                              session_listener& out, const scenario_checks& checks) {
    listener_fanout to;
    to.add(out);
    lock_promise promise;
    if (checks.lock_promise) to.add(promise);
    session run(factory, config, to);
    promise.attach(run);
    return run.play(s);
}

}  // namespace vorn_host
