// What a session reports as it plays: the events a front end shows (the text
// transcript now; other reports can listen the same way).
#pragma once

#include <string>
#include <vector>

#include "device_model.h"
#include "panel_model.h"
#include "scenario.h"

namespace vorn_host {

struct session_config {
    std::string module;  // the module's name, for display
    std::string panels;  // the panel directory handed to the factory
    size_t report_limit = 10000;  // device reports delivered for one event at most
};

struct session_summary {
    enum outcome_kind {
        passed,       // every expectation held, the ledger is clean
        failed,       // an expectation failed or a fault was found
        null_script,  // the factory returned null
        bad_input,    // a panel file the component showed breaks the format
    } outcome = passed;
    std::string file;
    size_t expectations = 0;  // expectations checked
    size_t failed_expectations = 0;
    size_t faults = 0;
    std::vector<std::string> problems;  // "file:line: message", in order
    std::string error;                  // for null_script and bad_input
};

class session_listener {
public:
    virtual ~session_listener() = default;
    // A scenario begins.
    virtual void begin(const std::string& file, const session_config& config) = 0;
    // A step that acts begins (expectations report through expectation()).
    virtual void begin_step(const step& s) = 0;
    // A call into the component, and what it returned.
    virtual void call(const std::string& what) = 0;
    virtual void returned(const std::string& what) = 0;
    // A command the component sent, the host's reply (null: none) and notes.
    virtual void command(const std::string& text, const char* reply, const std::string& note) = 0;
    // A buffer handed back, in either direction.
    virtual void release(const std::string& what) = 0;
    // Text the component wrote to its diagnostic channel.
    virtual void diagnostics(const std::string& text) = 0;
    // What the host did, and what looked wrong without failing the scenario.
    virtual void note(const std::string& text) = 0;
    virtual void warning(const std::string& text) = 0;
    // A protocol or ownership fault of the component.
    virtual void fault(const std::string& where, const std::string& message) = 0;
    // An expectation, held or not.
    virtual void expectation(const vorn_host::step& s, bool held, const std::string& where, const std::string& detail) = 0;
    virtual void show_panels(const panel_model& panels, const std::string& only) = 0;
    virtual void show_devices(const device_model& devices) = 0;
    // The scenario ended.
    virtual void end(const session_summary& summary) = 0;
    // Called before every call into the component: output written so far
    // must reach its destination (the component may crash the process).
    virtual void flush() {}
};

}  // namespace vorn_host
