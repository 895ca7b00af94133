// The machine-readable report: JSON Lines, one JSON object per line, written
// as the run goes (docs/reference.md, Reports, lists every field):
//   {"type":"run", ...}           the run: module, its checks and facts, options
//   {"type":"setup", ...}         a setup line of a scenario
//   {"type":"event", ...}         an event: its calls into the component, the
//                                 commands each sent with the host's replies,
//                                 hand-backs, diagnostics, notes, warnings,
//                                 faults
//   {"type":"expectation", ...}   an expectation and whether it held
//   {"type":"show", ...}          a show line: the panels or devices shown
//   {"type":"verdict", ...}       the end of a scenario (or random run)
//   {"type":"error", ...}         a run that stopped before it played: why
//   {"type":"summary", ...}       the end of the run: counts and exit code
// Texts are UTF-8; bytes that are not are replaced by U+FFFD.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "session/replay_recorder.h"
#include "session/events.h"

namespace vorn_host {

class json_report : public event_observer {
public:
    using json = nlohmann::ordered_json;

    // Receives each object as it completes, on the thread that reports.
    using object_sink = std::function<void(const json& object)>;

    // out: borrowed; each object is written and flushed as it completes.
    explicit json_report(std::ostream& out) : out_(&out) {}
    // Hands each object to sink instead of writing it.
    explicit json_report(object_sink sink) : sink_(std::move(sink)) {}

    // The run's first object: facts the front end gathered (module, options).
    void run(const json& facts);
    // A run that stopped before anything played: {"type":"error",
    // "kind":..., "error":..., "exit_code":...}.
    void error(const std::string& kind, const std::string& message, int exit_code);
    // A random run's verdict names the replay file that recorder wrote
    // (borrowed; it must end each scenario before this report does).
    void replay_from(const replay_recorder& recorder) { replay_ = &recorder; }

    // Each event joins the object of its step; run_ended writes the run's
    // last object.
    void on(const event& e) override;

    // Completes the step being gathered now, for a front end that plays one
    // step at a time and wants its object before the next step begins.
    void end_step() { close_step(); }

private:
    void begin(const ev::began& e);
    void begin_step(const ev::step_began& s);
    void call(const delivery& d);
    void command(const ev::command_sent& c);
    void expectation(const ev::expectation& x);
    void show_panels(const panel_model& panels, const std::string& only);
    void show_devices(const device_model& devices);
    void end(const session_summary& summary);
    void write(const json& object);
    void close_step();
    json& current_call();
    json& pending_list(const char* name);
    // Appends text to the string call[name] (made empty first if none).
    static void append_text(json& call, const std::string& name, const std::string& text);
    // object[name] = text, or for a text above shown_text_limit its prefix
    // and object[name + "_length"] its length.
    static void bounded(json& object, const std::string& name, const std::string& text);

    void flush();

    std::ostream* out_ = nullptr;  // one of the two
    object_sink sink_;
    std::string file_;
    const char* position_ = "line";  // "event" in generated runs
    bool open_ = false;   // a step object is being gathered
    json step_;
    std::chrono::steady_clock::time_point started_;
    const replay_recorder* replay_ = nullptr;
};

}  // namespace vorn_host
