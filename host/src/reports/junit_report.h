// The report for CI systems: JUnit XML in its common form, one test case per
// scenario (and per random run), written when the run ends:
//
//   <testsuites tests= failures= errors= time=>
//     <testsuite name="vorn-host MODULE" tests= failures= errors= skipped="0" time=>
//       <testcase classname="vorn-host.MODULE" name="SCENARIO" time=>
//         <failure type="failed" message=...>problems</failure>        an expectation failed or a fault
//         <error type="crashed|timed out|stopped" message=...>...</error>  the scenario could not end
//       </testcase>
//
// Texts are escaped for XML; control bytes and bytes that are not UTF-8 are
// written as \xHH.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "session/events.h"

namespace vorn_host {

class junit_report : public event_observer {
public:
    // module: the module's file name, naming the suite.
    explicit junit_report(std::string module) : module_(std::move(module)) {}

    // A test case for each scenario, timed from its began to its ended.
    void on(const event& e) override;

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
    };
    std::string module_;
    std::chrono::steady_clock::time_point started_;
    std::vector<test_case> cases_;
};

}  // namespace vorn_host
