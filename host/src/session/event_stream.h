// One stream, several observers: the transcript, the reports, the tally and
// the pipe to a parent process each see every event, in the order the
// observers were added.
#pragma once

#include <vector>

#include "session/events.h"

namespace vorn_host {

class event_stream : public event_observer {
public:
    // observer: borrowed; must outlive the stream's use.
    void add(event_observer& observer) { to_.push_back(&observer); }

    void on(const event& e) override {
        for (event_observer* o : to_) o->on(e);
    }

private:
    std::vector<event_observer*> to_;
};

}  // namespace vorn_host
