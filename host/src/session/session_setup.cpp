/*
 * Builds the endpoint a session talks through and the session on top of it, and can also try a
 * module's loading in a child process without playing anything.
 */
#include "session/session_setup.h"

#include "boundary/direct_endpoint.h"
#include "boundary/loader.h"
#include "relay/relay_endpoint.h"
#include "session/relay_settings.h"

namespace vorn_host {

session_setup::session_setup(const module_access& access, const session_config& config, const scenario_checks& checks,
                             event_observer& out) {
    if (access.isolated) {
        auto* relay = new relay_endpoint(relay_settings(access));
        // Owned before start() runs, so the endpoint is freed even if starting throws.
        endpoint_.reset(relay);
        relay->start();  // a failure ends the session at its beginning, with its verdict
    } else {
        endpoint_.reset(new direct_endpoint(access.factory, access.timeout));
    }
    session_.reset(new session(*endpoint_, config, out, checks.promise));
}

session_setup::~session_setup() {
    // The session goes first, because it holds a reference to the endpoint.
    session_.reset();
    endpoint_.reset();
}

load_check check_loading(const module_access& access) {
    load_check result;
    const relay_endpoint::settings settings = relay_settings(access);
    result.error = cannot_play(access, settings);
    if (!result.error.empty()) {
        result.load_status = module::cannot_load;
        return result;
    }
    relay_endpoint relay(settings);
    if (!relay.start()) {
        result.load_status = relay.load_status();
        result.failure = relay.failure();
        // A nonzero load status takes the relay's own error; with 0 the text comes from the
        // child's failure.
        result.error = relay.load_status() != 0 ? relay.error() : relay.failure().error;
        return result;
    }
    std::string warning;
    // A failed close leaves load_status at 0, so callers must look at error or failure too.
    if (!relay.close(warning)) {
        result.failure = relay.failure();
        result.error = relay.failure().error;
    }
    return result;
}

}  // namespace vorn_host
