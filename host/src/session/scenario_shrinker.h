// The shortest scenario that fails the same way: a scenario file that
// failed, reduced by delta debugging (reduction.h) over its steps, each
// candidate played in a fresh session of the module (in a child of its own
// when the run is isolated) under the scenario's own rules: its
// expectations count, and it plays as the file would.
//
// The steps reduced are its events and setup lines; an expectation or a
// show line goes with the step before it (it looks at that event's window),
// and those before the first such step are always kept. Implied steps (a
// create before the first event, a delete at the end) are left to the
// parser, which implies them again for each candidate; a candidate that is
// not a scenario (a delete with no script) counts as not failing.
//
// A candidate fails the same way when its signature (life_shrinker.h) is
// the scenario's: the same verdict kind, and the same first fault or failed
// expectation text (or error), line numbers left out.
//
// Bounded in time as the random run's reduction: no candidate starts, and
// no step of one is played, once `seconds` have passed.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scenario/scenario.h"
#include "session/life_shrinker.h"
#include "session/session_setup.h"

namespace vorn_host {

// The steps of a scenario as delta debugging takes them: a fixed start,
// then units, each an event or setup line with the expectations and show
// lines after it (each a line of the language, as written).
struct scenario_units {
    std::vector<std::string> fixed;
    std::vector<std::vector<std::string>> units;
};
scenario_units units_of(const scenario& s);

struct shrunk_scenario {
    std::vector<std::string> lines;  // the reduced scenario, its lines in order
    size_t from = 0;                 // the units (steps) it began with
    size_t kept = 0;                 // the units kept
    size_t played = 0;               // candidates played
    bool reproduced = false;         // the whole scenario failed the same way in a fresh session
    bool cut_short = false;          // time ran out first
};

class scenario_shrinker {
public:
    // access, config, checks: as the scenario played. seconds: the time the
    // reduction may take.
    scenario_shrinker(module_access access, session_config config, scenario_checks checks, double seconds);

    // Called after each candidate played, and once at the end (done).
    void on_progress(std::function<void(const shrink_progress&)> report) { report_ = std::move(report); }

    double seconds() const { return seconds_; }

    // Reduces s, which failed with wanted. The whole scenario is played
    // first: when it does not fail the same way again, it is kept whole.
    shrunk_scenario shrink(const scenario& s, const failure_signature& wanted);

    // The signature of lines played as a scenario named file; none when the
    // deadline passed first, or when they are not a scenario.
    std::optional<failure_signature> play(const std::string& file, const std::vector<std::string>& lines,
                                          std::chrono::steady_clock::time_point deadline, bool& not_a_scenario) const;

private:
    module_access access_;
    session_config config_;
    scenario_checks checks_;
    double seconds_;
    std::function<void(const shrink_progress&)> report_;
};

// text with each "file:N" of the scenario named file written "file:#" (a
// position in an error such as a null script's).
std::string without_lines_of(const std::string& file, const std::string& text);

}  // namespace vorn_host
