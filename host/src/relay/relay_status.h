// The relay's exit statuses, its own, and what each says happened: vorn-host
// reports them in words (relay_ending), never as numbers.
#pragma once

#include <string>

namespace vorn_host {
namespace relay {

constexpr int relay_done = 0;           // unloaded at the parent's request
constexpr int relay_parent_gone = 90;   // its channel ended: the parent went away, or it was closed here
constexpr int relay_bad_request = 91;   // the parent's message broke the protocol
constexpr int relay_no_channel = 92;    // started without a usable channel
constexpr int relay_channel_lost = 93;  // a message could not be written to the parent
constexpr int relay_no_sandbox = 94;    // the kernel refused a step of its sandbox (isolation/sandbox.h)

// What a relay's exit status says happened, as the parent sees it (it is
// still there), to follow "the process ended "; empty for a status that is
// none of the relay's own.
inline std::string relay_ending(int status) {
    switch (status) {
    case relay_parent_gone:
    case relay_channel_lost:
        // The parent, which asks, is there: the channel was broken on the
        // relay's side, where only the module runs besides it.
        return "when its end of the channel was closed in it (the module closed the relay's handles)";
    case relay_bad_request: return "when it could not read a request of vorn-host's (relay protocol)";
    case relay_no_channel: return "without a channel to vorn-host on its standard input and output";
    case relay_no_sandbox: return "when the kernel refused a step of its sandbox (--sandbox off plays without it)";
    default: return "";
    }
}

}  // namespace relay
}  // namespace vorn_host
