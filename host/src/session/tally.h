// The tally: a scenario's summary, summed up from its event stream. The one
// place that counts expectations, failures and faults and keeps the
// problems; the session's verdict, and the parent's when a child dies before
// its session ends, are both read from a tally.
#pragma once

#include "session/events.h"

namespace vorn_host {

class tally : public event_observer {
public:
    // The faults of one scenario reported one by one (a component may make
    // a million); the rest are counted only.
    static constexpr size_t reported_faults = 1000;
    // The problems the summary keeps; the rest are counted only.
    static constexpr size_t kept_problems = 1000;

    // began starts afresh (the summary names the file); fault and
    // expectation count.
    void on(const event& e) override;
    // Whether a fault is to be reported as an event (then counted by on());
    // false beyond reported_faults: it is counted here instead.
    bool admit_fault();

    // What the stream has shown so far. The outcome and the fields besides
    // the counts are for the stream's maker to set.
    session_summary summary;

private:
    void keep(std::string problem, std::string id);
};

// The run's closing figures, from the scenarios' ended events: how many
// passed and failed, and the worst outcome (the one with the highest exit
// code, as code_of maps outcomes to codes).
class run_tally : public event_observer {
public:
    explicit run_tally(int (*code_of)(session_summary::outcome_kind)) : code_of_(code_of) {}
    void on(const event& e) override;

    ev::run_ended totals() const { return totals_; }

private:
    int (*code_of_)(session_summary::outcome_kind);
    ev::run_ended totals_;
};

}  // namespace vorn_host
