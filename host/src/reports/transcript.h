// The text transcript: what a person reads.
//
// Every event into the component, every command out with its reply, every
// hand-back, diagnostic, note, fault and expectation, in the order they
// happen; the panel (and the devices) as small tables where the scenario
// says show; one result line per scenario. Quiet mode keeps only the
// scenario's first and last lines, failures and faults.
#pragma once

#include <ostream>

#include "session/session_listener.h"

namespace vorn_host {

class transcript : public session_listener {
public:
    transcript(std::ostream& out, bool quiet) : out_(out), quiet_(quiet) {}

    void begin(const std::string& file, const session_config& config) override;
    void begin_step(const vorn_host::step& s) override;
    void call(const delivery& what) override;
    void returned(const std::string& what) override;
    void command(const std::string& text, const char* reply, const std::string& note) override;
    void release(const std::string& what) override;
    void diagnostics(const std::string& text) override;
    void note(const std::string& text) override;
    void warning(const std::string& text) override;
    void fault(const std::string& where, const std::string& message) override;
    void expectation(const vorn_host::step& s, bool held, const std::string& where, const std::string& detail) override;
    void show_panels(const panel_model& panels, const std::string& only) override;
    void show_devices(const device_model& devices) override;
    void end(const session_summary& summary) override;
    void flush() override { out_.flush(); }

private:
    std::ostream& out_;
    bool quiet_;
};

// Renders rows as a table with a header row, columns as wide as their widest
// cell; each line starts with indent.
std::string render_table(const std::vector<std::vector<std::string>>& rows, const std::string& indent);

}  // namespace vorn_host
