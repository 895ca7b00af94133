// reports/: observers of the event stream that write a run down: text, JSON Lines, JUnit XML.
//
// The text transcript: what a person reads.
//
// Every event into the component, every command out with its reply, every
// hand-back, diagnostic, note, fault and expectation, in the order they
// happen; the panel (and the devices) as small tables where the scenario
// says show; one result line per scenario. Quiet mode keeps only the
// scenario's first and last lines, failures, faults and the show lines with
// what they show.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "session/events.h"

namespace vorn_host {

class transcript : public event_observer {
public:
    // out: borrowed; written as events come, flushed at every call into the
    // component and at the end of a scenario.
    transcript(std::ostream& out, bool quiet) : out_(out), quiet_(quiet) {}

    void on(const event& e) override;

    // The panels as tables (only: one panel's id, or all); the prompt shows
    // them after every event.
    void show_panels(const panel_model& panels, const std::string& only);

private:
    void begin(const ev::began& e);
    void step(const ev::step_began& e);
    void command(const ev::command_sent& e);
    void expectation(const ev::expectation& e);
    void show_devices(const device_model& devices);
    void end(const session_summary& summary);

    std::ostream& out_;
    bool quiet_;
    // Why the last PS of each panel id showed nothing ("no panel file F"),
    // for a show that finds the panel absent.
    std::map<std::string, std::string> not_shown_;
};

// Renders rows as a table with a header row, columns as wide as their widest
// cell; each line starts with indent.
std::string render_table(const std::vector<std::vector<std::string>>& rows, const std::string& indent);

}  // namespace vorn_host
