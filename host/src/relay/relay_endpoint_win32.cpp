// vorn-host's side of the relay, the Windows part: the relay is
// vorn-relay.exe on a stream channel, started by no launcher.
#include "relay/relay_endpoint.h"

namespace vorn_host {

bool relay_endpoint::make_launcher_ready() { return true; }

bool relay_endpoint::start_on_shared_memory() {
    error_ = "a relay on Windows takes its module over a stream channel only";
    return fail_crashed("", error_);
}

}  // namespace vorn_host
