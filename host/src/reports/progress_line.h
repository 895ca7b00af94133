// A progress line for long random runs, for a person at a terminal: one
// line on standard error, redrawn in place about twice a second (every:
// --progress-every), with the events played, the events per second and the
// faults so far:
//
//   vorn-host: random seed 7: 120000 of 1000000 events, 81234 events/s, 0 faults
//
// The front end adds it only when standard error is a terminal that no
// other report writes to line by line; the line is erased before anything
// else could be printed (a fault, the verdict) and at the run's end, so it
// never stays in what the terminal shows, and it never reaches a pipe, a
// file or a report. While a failed run is reduced to its shortest replay the
// same line counts the candidates played:
//
//   vorn-host: random seed 7: reducing 62 steps: 9 left, 14 candidates played, 2 of 30 s
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

#include "session/events.h"
#include "session/life_shrinker.h"

namespace vorn_host {

class progress_line : public event_observer {
public:
    // out: borrowed (a terminal). planned: the events the run was asked for.
    progress_line(std::ostream& out, uint64_t planned, std::chrono::milliseconds every = std::chrono::milliseconds(500))
        : out_(out), planned_(planned), every_(every) {}

    // Counts a random run's events and faults; other scenarios are not
    // followed. Add it before the observers that print.
    void on(const event& e) override;

    // A failed random run's reduction (life_shrinker.h): the same line, with
    // the candidates played and the steps left, erased when it is done.
    void reducing(const shrink_progress& p);

private:
    void draw(std::chrono::steady_clock::time_point now);
    void erase();

    std::ostream& out_;
    uint64_t planned_;
    std::chrono::milliseconds every_;
    bool active_ = false;  // a random run is playing
    bool shown_ = false;   // the line is on the terminal
    std::string name_;
    uint64_t events_ = 0, faults_ = 0;
    std::chrono::steady_clock::time_point started_, drawn_;
};

}  // namespace vorn_host
