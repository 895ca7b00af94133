// The report for CI systems: JUnit XML in its common form, one test case per
// scenario (and per random run), written when the run ends:
//
//   <testsuites tests= failures= errors= time=>
//     <testsuite name="vorn-host MODULE" tests= failures= errors= skipped="0" time=>
//       <testcase classname="vorn-host.MODULE" name="SCENARIO" time=>
//         <failure type="failed" message=...>problems</failure>        an expectation failed or a fault
//         <error type="crashed|timed out|stopped" message=...>...</error>  the scenario could not end
//         <system-out>...</system-out>   what the module wrote to its standard output and error, quoted
//                                        under its calls; a random run that did not pass: its replay,
//                                        the transcript's tail
//       </testcase>
//
// A run that stops before anything plays (the module cannot be loaded, has
// no factory, a scenario is malformed) is one test case with an error too.
// Texts are escaped for XML; control bytes and bytes that are not UTF-8 are
// written as \xHH, and the characters XML does not allow (U+FFFE, U+FFFF) as
// U+FFFD.
#pragma once

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "session/events.h"
#include "session/replay_recorder.h"

namespace vorn_host {

class junit_report : public event_observer {
public:
    // module: the module's file name, naming the suite.
    explicit junit_report(std::string module) : module_(std::move(module)) {}

    // A test case for each scenario, timed from its began to its ended.
    void on(const event& e) override;

    // A random run's test case carries the replay that recorder made
    // (borrowed; it must end each scenario before this report does).
    void replay_from(const replay_recorder& recorder) { replay_ = &recorder; }

    // A test case with an error for a run that stopped before it played:
    // name what it was about (the module, a scenario), type the kind of
    // stop ("cannot load", "no factory", "malformed scenario"), text what
    // was wrong.
    void add_error(const std::string& name, const std::string& type, const std::string& text);

    // The whole document.
    std::string xml() const;
    // Writes it to path; false when the file cannot be written.
    bool write(const std::string& path) const;

    // Text escaped for XML content and attribute values.
    static std::string escape(const std::string& text);

private:
    struct test_case {
        session_summary summary;
        double seconds = 0;
        std::string error_type;  // add_error's cases: the kind of stop
        std::string output;      // the system-out text
    };
    std::string module_;
    std::chrono::steady_clock::time_point started_;
    std::vector<test_case> cases_;
    const replay_recorder* replay_ = nullptr;
    // The transcript of the current random run, of which only the tail is
    // kept (tail_lines): for the system-out of one that does not pass.
    std::unique_ptr<std::ostringstream> tail_text_;
    std::unique_ptr<event_observer> tail_;
    // The current scenario's module output, quoted under its calls (at most
    // output_kept bytes), and the last call made.
    std::string module_output_;
    bool output_cut_ = false;
    std::string last_call_;
    bool call_shown_ = false;
};

}  // namespace vorn_host
