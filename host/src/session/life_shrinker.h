// The shortest scenario that fails the same way: a failing life (a random
// run's last script, from its create to its first fault) reduced by delta
// debugging (reduction.h), each part played in a fresh session of the module
// (in a child of its own when the run is isolated), as the random run plays
// its events: positions numbered by event, the ledger checked after each,
// stopped at the first fault and the script then deleted.
//
// A part fails the same way when its signature is the life's: the same
// verdict, and the same first fault text (for a failed run) or the same
// error (a crash, a hang, a null script, a panel file that breaks the
// format), positions left out ("event 12", "line 3"), since leaving steps
// out renumbers them.
//
// The reduction is bounded in time: no part starts, and no step of a part is
// played, once `seconds` have passed since it began (a call under way still
// has its own time limit); what was found by then is the result, marked cut
// short.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/events.h"
#include "session/session_setup.h"

namespace vorn_host {

struct failure_signature {
    session_summary::outcome_kind outcome = session_summary::passed;
    std::string text;
    bool operator==(const failure_signature& o) const { return outcome == o.outcome && text == o.text; }
    bool operator!=(const failure_signature& o) const { return !(*this == o); }
};

// text with the number of each "event N" and "line N" left out ("event #").
std::string without_positions(const std::string& text);
// The signature of a session that ended so; first_fault: the message of its
// first fault or failed expectation, without its position (a failed run).
failure_signature signature_of(const session_summary& summary, const std::string& first_fault);

// Follows a session for its signature: the first fault or failed
// expectation (where and message), the line of the last step begun, and the
// summary it ended with.
class first_fault_seen : public event_observer {
public:
    void on(const event& e) override;
    failure_signature signature() const { return signature_of(summary, first_fault); }
    std::string first_fault;  // the message
    std::string where;        // its position ("file:line")
    int last_line = 0;        // the line of the last step begun
    session_summary summary;

private:
    bool faulted_ = false;
    void first(const std::string& at, const std::string& message);
};

// How far a reduction has come, after each part played.
struct shrink_progress {
    size_t played = 0;  // parts played so far
    size_t steps = 0;   // steps of the smallest failing part so far
    size_t from = 0;    // steps of the life
    double seconds = 0;  // since the reduction began
    double limit = 0;    // the time it may take
    std::string name;    // what is reduced, when it is not the run the progress line follows
    bool done = false;   // the last report: the reduction has ended
};

struct shrunk_life {
    std::vector<std::string> lines;  // the steps kept, in order
    std::vector<size_t> kept;        // their indexes in the life
    size_t played = 0;               // parts played
    bool reproduced = false;         // the whole life failed the same way in a fresh session (else nothing went)
    bool cut_short = false;          // time ran out first
    double seconds = 0;              // the time it took
};

class life_shrinker {
public:
    // access, config, checks: as the run played (config's positions become
    // event numbers); name: the run's name, for positions. seconds: the
    // time the reduction may take.
    life_shrinker(module_access access, session_config config, scenario_checks checks, std::string name, double seconds);

    // Called after each part played, and once at the end (done).
    void on_progress(std::function<void(const shrink_progress&)> report) { report_ = std::move(report); }

    double seconds() const { return seconds_; }

    // Reduces life (scenario lines; a first "create" is always kept) that
    // failed with wanted. The whole life is played first: when it does not
    // fail the same way in a fresh session (its fault needs what earlier
    // scripts did), it is kept as it is.
    shrunk_life shrink(const std::vector<std::string>& life, const failure_signature& wanted);

    // Plays lines in a fresh session and gives their signature; none when
    // the deadline passed before they were all played.
    std::optional<failure_signature> play(const std::vector<std::string>& lines,
                                          std::chrono::steady_clock::time_point deadline) const;

private:
    module_access access_;
    session_config config_;
    scenario_checks checks_;
    std::string name_;
    double seconds_;
    std::function<void(const shrink_progress&)> report_;
};

}  // namespace vorn_host
