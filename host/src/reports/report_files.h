// The report files of a run: the JSON Lines report (a file, or standard
// output for "-") and the JUnit report, opened before anything can stop the
// run so that every stop is in them, and closed with the run's exit code.
// A report that cannot be written says so on standard error and raises the
// exit code to usage.
#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "reports/json_report.h"
#include "reports/junit_report.h"

namespace vorn_host {

class report_files {
public:
    // json_path, junit_path: as given (empty: no such report); module_name:
    // what the JUnit report names its suite by.
    report_files(std::string json_path, std::string junit_path, const std::string& module_name);

    // Opens the JSON report (the JUnit one is written at the end; it is
    // tried here). False with a message when a report cannot be written.
    bool open();
    // The JSON report's first object; false when it could not be written.
    bool run(const json_report::json& facts);
    // Flushes and closes; the code, raised to usage when a report could not
    // be written.
    int close(int code);
    // A run that stops before anything plays: the lines on standard error
    // (each through visible(), so a text in one cannot begin another), an
    // error object and the summary in the JSON report, an error test case in
    // the JUnit report (the message there: the lines joined by newlines).
    int stop(int code, const std::string& about, const std::string& type, const std::vector<std::string>& lines,
             const json_report::json& facts);

    // The reports as observers (json: null without --json).
    json_report* json() { return json_.get(); }
    junit_report& junit() { return junit_; }
    bool junit_wanted() const { return !junit_path_.empty(); }

private:
    bool cannot_write_json();

    std::string json_path_, junit_path_;
    std::ofstream json_file_;
    std::ostream* json_out_ = nullptr;  // the file, or standard output for --json -
    std::unique_ptr<json_report> json_;
    junit_report junit_;
    bool json_failed_ = false;
};

}  // namespace vorn_host
