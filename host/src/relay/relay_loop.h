// The relay's work, whatever carries its messages: answers the parent's
// requests (load the module, create a script, deliver a notification, hand
// back a buffer, delete the script, unload) with a component_driver, and
// forwards every call the script makes into the host to the parent, waiting
// for its answer. Portable: the transport is a channel, the module's code is
// reached through boundary/module_calls.h.
#pragma once

#include <functional>

#include "relay/channel.h"
#include "relay/relay_status.h"

namespace vorn_host {
namespace relay {

// Answers the parent (vorn-host) until it asks the relay to unload (or goes
// away). parent_there: asked while waiting. end_helpers, when given, is called once
// the module is unloaded: it ends the processes the module started that
// are still running and says whether there were any (told in the closed
// frame).
int answer_parent(channel& to_parent, const std::function<bool()>& parent_there,
                  const std::function<bool()>& end_helpers = nullptr);

}  // namespace relay
}  // namespace vorn_host
