// The last steps of a scenario, kept so that a report can say what came just
// before a component crashed or hung. A listener; keeps a fixed number of
// steps whatever the length of the run.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "session/session_listener.h"

namespace vorn_host {

class recent_events : public session_listener {
public:
    explicit recent_events(size_t keep = 8) : keep_(keep) {}

    void begin(const std::string&, const session_config& config) override {
        steps_.clear();
        unit_ = config.numbered_events ? "event " : "line ";
    }
    void begin_step(const step& s) override {
        steps_.push_back(unit_ + std::to_string(s.line) + ": " + s.source);
        if (steps_.size() > keep_) steps_.pop_front();
    }

    // Oldest first.
    std::vector<std::string> steps() const { return std::vector<std::string>(steps_.begin(), steps_.end()); }

private:
    size_t keep_;
    std::string unit_ = "line ";
    std::deque<std::string> steps_;
};

}  // namespace vorn_host
