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
// When the run passes, a file of that name that is a replay (its first line
// starts with replay_mark: written by vorn-host) is removed, so the file's
// presence always means a failure; any other file is left as it is, with a
// warning.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "session/events.h"
#include "session/life_shrinker.h"

namespace vorn_host {

// How every replay's first line starts.
extern const char* const replay_mark;

class replay_recorder : public event_observer {
public:
    // file: where to write (empty: print short replays, say how to save long
    // ones). about: the run, for the first comment (it starts with
    // "vorn-host "). replay: the command line that plays the file, up to the
    // file's name, which the recorder adds as an absolute path quoted for a
    // POSIX shell (THIS_FILE when there is no file). out: the transcript's
    // stream, for the lines that say how the replay was reduced and where it
    // is. shrinker: reduces the replay (borrowed; null: the whole script is
    // kept). warn: says what the user should know (a file left as it is).
    replay_recorder(std::string file, std::string about, std::string replay, std::ostream& out,
                    life_shrinker* shrinker = nullptr, std::function<void(const std::string&)> warn = nullptr);

    void on(const event& e) override;

    // The file written at the end ("" when none was).
    const std::string& written() const { return written_; }
    // The replay's text, as written or printed.
    const std::string& text() const { return text_; }

private:
    void step(step_kind kind, int line, const std::string& source);
    void fault(const std::string& where, const std::string& message);
    void end(const session_summary& summary);
    // Removes the file of an earlier run's replay after a run that passed.
    void remove_stale();
    // Reduces lines_ (fault_at_ follows); the header's line on how.
    std::string reduce(const session_summary& summary);

    std::string file_, about_, replay_;  // replay_: the whole command line, the file's name in it
    std::ostream& out_;
    life_shrinker* shrinker_;
    std::function<void(const std::string&)> warn_;
    std::vector<std::string> lines_;  // the current script's lines
    int last_event_ = 0;
    std::string first_fault_;    // "where: message"
    std::string first_message_;  // the message alone
    size_t fault_at_ = 0;  // lines_ index after which the first fault came (+1)
    std::string written_, text_;
};

}  // namespace vorn_host
