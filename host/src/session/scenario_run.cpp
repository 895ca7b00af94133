#include "session/scenario_run.h"

namespace vorn_host {

session_summary play_scenario(const module_access& access, const session_config& config, const scenario& s,
                              event_observer& out, const scenario_checks& checks) {
    session_setup setup(access, config, checks, out);
    return setup.run().play(s);
}

}  // namespace vorn_host
