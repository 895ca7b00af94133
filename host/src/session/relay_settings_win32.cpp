/*
 * Starts vorn-relay.exe from beside this program over a stream channel, with no launcher set and
 * whether or not access marks a Windows module, so cannot_play gives no reason to refuse.
 */
#include "session/relay_settings.h"

#include "isolation/child_process.h"

namespace vorn_host {

relay_endpoint::settings relay_settings(const module_access& access) {
    relay_endpoint::settings s;
    s.module = access.module;
    s.timeout = access.timeout;
    s.load_timeout = access.load_timeout;
    s.scenario_timeout = access.scenario_timeout;
    s.relay = program_beside_self("vorn-relay.exe");
    s.stream = true;
    return s;
}

std::string cannot_play(const module_access&, const relay_endpoint::settings&) { return ""; }

}  // namespace vorn_host
