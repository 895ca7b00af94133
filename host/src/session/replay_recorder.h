// The replay of a random run that went wrong: a scenario file that plays the
// run's last script again, from its create up to the event of the first fault
// (or the crash, or the hang), so that the fault can be seen again, stepped
// through in a debugger, or kept as a test.
//
// An observer of the run: it keeps the lines of the current script only (each
// create starts afresh), so its memory is bounded by one script's length.
// When the run ends other than passed it writes the file, led by comments
// that name the seed, the event and the fault and the command line that
// replays it; without a file it prints a short replay into the transcript.
// When the run passes, a file of that name (a replay of an earlier run) is
// removed, so the file's presence always means a failure.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "session/events.h"

namespace vorn_host {

class replay_recorder : public event_observer {
public:
    // file: where to write (empty: print short replays, say how to save long
    // ones). about: the run, for the first comment. replay: the command line
    // that plays the file, up to the file's name, which the recorder adds as
    // an absolute path quoted for a POSIX shell (THIS_FILE when there is no
    // file). out: the transcript's stream, for the line that says where the
    // replay is.
    replay_recorder(std::string file, std::string about, std::string replay, std::ostream& out);

    void on(const event& e) override;

    // The file written at the end ("" when none was).
    const std::string& written() const { return written_; }
    // The replay's text, as written or printed.
    const std::string& text() const { return text_; }

private:
    void step(step_kind kind, int line, const std::string& source);
    void fault(const std::string& where_and_message);
    void end(const session_summary& summary);

    std::string file_, about_, replay_;  // replay_: the whole command line, the file's name in it
    std::ostream& out_;
    std::vector<std::string> lines_;  // the current script's lines
    int last_event_ = 0;
    std::string first_fault_;
    size_t fault_at_ = 0;  // lines_ index after which the first fault came (+1)
    std::string written_, text_;
};

}  // namespace vorn_host
