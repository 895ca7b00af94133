// The machine-readable report: JSON Lines, one JSON object per line, written
// as the run goes (docs/host.md lists every field):
//   {"type":"run", ...}           the run: module, its checks and facts, options
//   {"type":"setup", ...}         a setup line of a scenario
//   {"type":"event", ...}         an event: its calls into the component, the
//                                 commands each sent with the host's replies,
//                                 hand-backs, diagnostics, notes, warnings,
//                                 faults
//   {"type":"expectation", ...}   an expectation and whether it held
//   {"type":"show", ...}          a show line: the panels or devices shown
//   {"type":"verdict", ...}       the end of a scenario (or random run)
//   {"type":"summary", ...}       the end of the run: counts and exit code
// Texts are UTF-8; bytes that are not are replaced by U+FFFD.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "session/replay_recorder.h"
#include "session/session_listener.h"

namespace vorn_host {

class json_report : public session_listener {
public:
    using json = nlohmann::ordered_json;

    // out: borrowed; each object is written and flushed as it completes.
    explicit json_report(std::ostream& out) : out_(out) {}

    // The run's first object: facts the front end gathered (module, options).
    void run(const json& facts);
    // The run's last object.
    void summary(size_t passed, size_t failed, int exit_code);
    // A random run's verdict names the replay file that recorder wrote
    // (borrowed; it must end each scenario before this report does).
    void replay_from(const replay_recorder& recorder) { replay_ = &recorder; }

    void begin(const std::string& file, const session_config& config) override;
    void begin_step(const step& s) override;
    void call(const delivery& what) override;
    void returned(const std::string& what) override;
    void command(const std::string& text, const char* reply, const std::string& note) override;
    void release(const std::string& what) override;
    void diagnostics(const std::string& text) override;
    void note(const std::string& text) override;
    void warning(const std::string& text) override;
    void fault(const std::string& where, const std::string& message) override;
    void expectation(const step& s, bool held, const std::string& where, const std::string& detail) override;
    void show_panels(const panel_model& panels, const std::string& only) override;
    void show_devices(const device_model& devices) override;
    void end(const session_summary& summary) override;
    void flush() override { out_.flush(); }

private:
    void write(const json& object);
    void close_step();
    json& current_call();
    json& pending_list(const char* name);

    std::ostream& out_;
    std::string file_;
    const char* position_ = "line";  // "event" in generated runs
    bool open_ = false;   // a step object is being gathered
    json step_;
    std::chrono::steady_clock::time_point started_;
    const replay_recorder* replay_ = nullptr;
};

}  // namespace vorn_host
