// vorn-host's side of the relay, the POSIX part: wine's prefix made before
// the Windows relay starts under it, and the POSIX relay started on a
// shared-memory channel.
#include "relay/relay_endpoint.h"

#include "isolation/child_process.h"
#include "isolation/wine.h"
#include "relay/channel.h"

namespace vorn_host {

bool relay_endpoint::make_launcher_ready() {
    if (settings_.wine_prefix.empty()) return true;
    std::string why;
    if (!make_wine_prefix(settings_.launcher, settings_.wine_prefix, start_limited_ ? &start_deadline_ : nullptr, why)) {
        error_ = why;
        return fail_not_started(why);
    }
    return true;
}

bool relay_endpoint::start_on_shared_memory() {
    int handle = -1;
    channel_ = relay::parent_channel_maker::make(handle);
    if (!channel_) {
        error_ = "cannot make a channel to a child process";
        return fail_not_started(error_);
    }
    std::string why;
    child_ = start_child(settings_.relay, {"--channel", "3"}, handle, why, &output_);
    if (!child_) {
        error_ = why;
        return fail_not_started(why);
    }
    return load();
}

}  // namespace vorn_host
