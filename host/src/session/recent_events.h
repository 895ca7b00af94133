// The last steps of a scenario, kept so that a report can say what came just
// before a component crashed or hung. An observer of the stream; keeps a fixed number of
// steps whatever the length of the run.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "session/events.h"

namespace vorn_host {

class recent_events : public event_observer {
public:
    explicit recent_events(size_t keep = 8) : keep_(keep) {}

    void on(const event& e) override {
        if (const auto* b = std::get_if<ev::began>(&e)) {
            steps_.clear();
            unit_ = b->config.numbered_events ? "event " : "line ";
        } else if (const auto* s = std::get_if<ev::step_began>(&e)) {
            steps_.push_back(unit_ + std::to_string(s->line) + ": " + s->source);
            if (steps_.size() > keep_) steps_.pop_front();
        }
    }

    // Oldest first.
    std::vector<std::string> steps() const { return std::vector<std::string>(steps_.begin(), steps_.end()); }

private:
    size_t keep_;
    std::string unit_ = "line ";
    std::deque<std::string> steps_;
};

}  // namespace vorn_host
