// Calls into the lock played in a real child vorn-relay, through the
// shared-memory channel, on one CPU beside two.
#pragma once

namespace vorn_bench {

// Registers "relay/lock_press" (built when the host is: it needs vorn-relay).
void registerRelayCalls();

}  // namespace vorn_bench
