// One session, several listeners: the transcript, the reports, the checkers
// and the pipe to a parent process each get every report, in the order the
// listeners were added.
#pragma once

#include <vector>

#include "session/session_listener.h"

namespace vorn_host {

// Stands where one session_listener is expected and relays each report to the listeners in to_,
// which is the only state. Every override makes the same pass over to_ with its arguments
// untouched, so a report returns to the session only after the last listener has handled it, and
// with no listener added it is dropped. Add listeners before the session reports: an add from
// inside a listener's callback would grow to_ during the pass and can invalidate its iterators.
class listener_fanout : public session_listener {
public:
    // listener: borrowed; must outlive the fan-out's use.
    void add(session_listener& listener) { to_.push_back(&listener); }

    void begin(const std::string& file, const session_config& config) override {
        for (auto* l : to_) l->begin(file, config);
    }
    void begin_step(const step& s) override {
        for (auto* l : to_) l->begin_step(s);
    }
    void call(const delivery& what) override {
        for (auto* l : to_) l->call(what);
    }
    void returned(const std::string& what) override {
        for (auto* l : to_) l->returned(what);
    }
    // reply is passed on as the bare pointer, null included, and is not read here.
    void command(const std::string& text, const char* reply, const std::string& note) override {
        for (auto* l : to_) l->command(text, reply, note);
    }
    void release(const std::string& what) override {
        for (auto* l : to_) l->release(what);
    }
    void diagnostics(const std::string& text) override {
        for (auto* l : to_) l->diagnostics(text);
    }
    void note(const std::string& text) override {
        for (auto* l : to_) l->note(text);
    }
    void warning(const std::string& text) override {
        for (auto* l : to_) l->warning(text);
    }
    void fault(const std::string& where, const std::string& message) override {
        for (auto* l : to_) l->fault(where, message);
    }
    void expectation(const step& s, bool held, const std::string& where, const std::string& detail) override {
        for (auto* l : to_) l->expectation(s, held, where, detail);
    }
    void show_panels(const panel_model& panels, const std::string& only) override {
        for (auto* l : to_) l->show_panels(panels, only);
    }
    void show_devices(const device_model& devices) override {
        for (auto* l : to_) l->show_devices(devices);
    }
    void end(const session_summary& summary) override {
        for (auto* l : to_) l->end(summary);
    }
    void flush() override {
        for (auto* l : to_) l->flush();
    }

private:
    // Kept without a check for duplicates: a listener added twice gets each report twice.
    std::vector<session_listener*> to_;
};

}  // namespace vorn_host
