// The observers of a command-line run, built in one place: the transcript,
// the reports asked for, the run's totals, the notice on standard error for
// a scenario that could not go on, and the panel files found missing. The
// scenarios play into one stream of them; the random run into another that
// adds its progress line and its replay recorder (which the reports read).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "reports/progress_line.h"
#include "reports/report_files.h"
#include "reports/transcript.h"
#include "session/event_stream.h"
#include "session/replay_recorder.h"
#include "session/tally.h"

namespace vorn_host {

// The panel files the component asked to show that do not exist, each once,
// with the scenario that showed it first (--strict fails the run for them).
class missing_panels : public event_observer {
public:
    void on(const event& e) override;
    const std::vector<std::string>& files() const { return files_; }

private:
    std::string file_;
    std::vector<std::string> seen_, files_;
};

// A scenario that could not go on says why on standard error too.
class stop_notice : public event_observer {
public:
    void on(const event& e) override;
};

class run_observers {
public:
    // text_out: where the transcript goes; files: the run's report files
    // (opened); all borrowed for the run.
    run_observers(std::ostream& text_out, bool quiet, report_files& files);
    run_observers(const run_observers&) = delete;
    run_observers& operator=(const run_observers&) = delete;

    // What the scenarios play into (and the run's closing goes out by).
    event_stream& scenarios() { return scenarios_; }
    // What the random run plays into: progress (null: none) first, the
    // recorder after the transcript; borrowed for the stream's use.
    event_stream random(progress_line* progress, replay_recorder& recorder);

    ev::run_ended totals() const { return totals_.totals(); }
    const std::vector<std::string>& missing_panel_files() const { return missing_.files(); }

private:
    void add_rest(event_stream& to);

    report_files& files_;
    transcript text_;
    run_tally totals_;
    stop_notice notice_;
    missing_panels missing_;
    event_stream scenarios_;
};

}  // namespace vorn_host
