// The file --save-failure names, with one owner for the whole run: the
// scenarios and the random run each offer it the reduced scenario of their
// failure, and the first failure of the run is written (later ones are
// turned away, so the file always shows the run's first failure).
//
// After a run in which everything passed and nothing was written, a file of
// that name that is a replay (its first line starts with replay_mark:
// written by vorn-host) is removed, so the file's presence always means a
// failure; any other file is left as it is, with a warning.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace vorn_host {

// How every replay's first line starts.
extern const char* const replay_mark;

class failure_file {
public:
    // path: the file (empty: none asked for). out: the transcript's stream,
    // for the line that says a replay was removed. warn: says what the user
    // should know (a file left as it is).
    failure_file(std::string path, std::ostream& out, std::function<void(const std::string&)> warn = nullptr);

    bool wanted() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Who wrote the file in this run ("" when nobody has yet).
    const std::string& owner() const { return owner_; }

    enum result { written, taken, failed };
    // Writes text (which starts with replay_mark) for by, the run that
    // failed, unless a failure was written before in this run (taken) or
    // none is wanted (failed); failed also when it could not be written.
    result write(const std::string& text, const std::string& by);

    // At the run's end: passed: every scenario and the random run passed.
    void settle(bool passed);

private:
    std::string path_;
    std::ostream& out_;
    std::function<void(const std::string&)> warn_;
    std::string owner_;
};

}  // namespace vorn_host
