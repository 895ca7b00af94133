// The replay of a random run that went wrong: a scenario file that plays the
// run's last script again, from its create up to the event of the first fault
// (or the crash, or the hang), so that the fault can be seen again, stepped
// through in a debugger, or kept as a test.
//
// An observer of the run: it keeps the lines of the current script only (each
// create starts afresh), so its memory is bounded by one script's length.
// When the run ends other than passed, a shrinker (when given) first reduces
// those lines to the fewest that fail the same way (life_shrinker.h), and the
// transcript says "reduced 62 steps to 5"; then the recorder writes the file,
// led by comments that name the seed, the event and the fault, what playing
// it gives (the verdict, its exit code and its fault) and the command line
// that replays it; without a file it prints a short replay into the
// transcript.
//
// The file is the run's (failure_file.h): when a scenario's failure was
// written to it first, the replay is printed as without a file, and the
// transcript says where the first failure is. What a run that passed
// leaves is the file's business at the run's end.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "session/events.h"
#include "session/failure_file.h"
#include "session/life_shrinker.h"

namespace vorn_host {

class replay_recorder : public event_observer {
public:
    // file: where to write (null or none wanted: print short replays, say
    // how to save long ones; borrowed). about: the run, for the first comment (it starts with
    // "vorn-host "). replay: the command line that plays the file, up to the
    // file's name, which the recorder adds as an absolute path quoted for a
    // POSIX shell (THIS_FILE when there is no file). out: the transcript's
    // stream, for the lines that say how the replay was reduced and where it
    // is. shrinker: reduces the replay (borrowed; null: the whole script is
    // kept).
    replay_recorder(failure_file* file, std::string about, std::string replay, std::ostream& out,
                    life_shrinker* shrinker = nullptr);

    void on(const event& e) override;

    // The file written at the end ("" when none was).
    const std::string& written() const { return written_; }
    // The replay's text, as written or printed.
    const std::string& text() const { return text_; }
    // "62 steps to 5" when the replay was reduced ("" when it was not).
    const std::string& reduced() const { return reduced_; }

private:
    void step(step_kind kind, int line, const std::string& source);
    void fault(const std::string& where, const std::string& message);
    void end(const session_summary& summary);
    // Reduces lines_ (fault_at_ follows); the header's line on how.
    std::string reduce(const session_summary& summary);

    failure_file* file_;
    std::string about_, replay_;  // replay_: the command line up to the file's name
    std::ostream& out_;
    life_shrinker* shrinker_;
    std::vector<std::string> lines_;  // the current script's lines
    int last_event_ = 0;
    std::string first_fault_;    // "where: message"
    std::string first_message_;  // the message alone
    size_t fault_at_ = 0;  // lines_ index after which the first fault came (+1)
    std::string written_, text_, reduced_;
};

}  // namespace vorn_host
