// isolation/: runs in child processes, their time limits and their verdicts.
//
// Isolation: a scenario (or a random run) played in a child process, so that
// a component that crashes or hangs ends that child and not the run.
//
// The child loads the module itself (the parent never runs component code),
// plays the job with an observer that streams every event to the parent over
// a pipe (wire.h), and exits. The parent replays the stream on its own
// observer as it comes, times every call into the component, and decides
// the verdict:
//   - the child ended its session and exited normally: the session's verdict;
//   - a call did not return within the time limit: the child is killed, the
//     verdict is "timed out";
//   - the child died (a signal, or an exit of the component's own, also while
//     the module was unloaded after the session): "crashed".
// In the last two cases the summary keeps what was seen before (expectations,
// faults, summed up by a tally of the stream) and the last steps, and the
// parent ends the scenario itself.
//
// POSIX only (fork and pipes); elsewhere isolation_available() is false and
// runs stay in the host's own process.
#pragma once

#include <functional>
#include <string>

#include "boundary/loader.h"
#include "session/events.h"

namespace vorn_host {

struct isolation_config {
    double timeout = 10;  // seconds one call into the component may take; 0: no limit
    bool detail = true;   // stream the full transcript (see wire_writer)
};

// What a child does once the module is loaded: play with factory and report
// to out.
using child_job = std::function<void(factory_fn factory, event_observer& out)>;

struct isolated_result {
    session_summary summary;  // the verdict (not set when the module did not load)
    int load_status = 0;      // a module::status when the child could not load the module, else 0
    std::string load_error;   // then: why
};

bool isolation_available();

// Runs job in a child that loads module_path. file and config name the
// scenario, for the reports the parent makes itself when the child dies
// before it began. Every event is replayed on out (borrowed), ending with
// ended unless the module did not load.
isolated_result run_isolated(const std::string& module_path, const child_job& job, event_observer& out,
                             const isolation_config& isolation, const std::string& file, const session_config& config);

// "SIGSEGV" for 11, and so on; "signal N" for one without a name here.
std::string signal_name(int signal);

}  // namespace vorn_host
