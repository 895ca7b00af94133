// vorn-host's exit codes, one for each way a run (or serve) can end, and the code of a
// session's outcome. The usage text and docs/reference.md list the same codes.
#pragma once

#include "session/events.h"

namespace vorn_host {

namespace exit_codes {
constexpr int passed = 0;       // every expectation held, every ledger clean
constexpr int failed = 1;       // an expectation failed or a fault was found
constexpr int usage = 2;        // bad command line, or a report file that cannot be written
constexpr int cannot_load = 3;  // the module cannot be loaded
constexpr int no_factory = 4;   // the module exports no factory (VORN_FACTORY_NAME)
constexpr int null_script = 5;  // the factory returned null
constexpr int bad_input = 6;    // a scenario or panel file cannot be read or breaks the format
constexpr int crashed = 7;      // a component ended its process
constexpr int timed_out = 8;    // a call into a component did not return in time
constexpr int warned = 9;       // --strict: nothing else failed, but vorn-host warned
constexpr int cannot_listen = 10;  // serve: the address cannot be listened on
// The relay (or wine) could not be started, or did not load the module within
// --load-timeout. The highest code: a run with a session that never started
// tested less than it was asked to, whatever the others found.
constexpr int could_not_start = 11;
// --sandbox require, and the kernel refuses the relay's sandbox (or the module
// is one that plays without it): nothing was played.
constexpr int no_sandbox = 12;
}  // namespace exit_codes

inline int code_of(session_summary::outcome_kind outcome) {
    switch (outcome) {
    case session_summary::passed: return exit_codes::passed;
    case session_summary::failed: return exit_codes::failed;
    case session_summary::null_script: return exit_codes::null_script;
    case session_summary::bad_input: return exit_codes::bad_input;
    case session_summary::crashed: return exit_codes::crashed;
    case session_summary::timed_out: return exit_codes::timed_out;
    case session_summary::not_started: return exit_codes::could_not_start;
    }
    return exit_codes::failed;
}

}  // namespace vorn_host
