#include "reports/progress_line.h"

#include <cstdio>

namespace vorn_host {

void progress_line::on(const event& e) {
    if (const auto* b = std::get_if<ev::began>(&e)) {
        active_ = b->config.numbered_events;
        name_ = b->file;
        events_ = faults_ = 0;
        started_ = drawn_ = std::chrono::steady_clock::now();
        return;
    }
    if (!active_) return;
    if (const auto* s = std::get_if<ev::step_began>(&e)) {
        // Creating and destroying are not counted towards the events played.
        if (!is_event(s->kind) || s->kind == step_kind::create || s->kind == step_kind::destroy) return;
        // The clock is read every 256 events: cheap beside an event.
        if ((++events_ & 0xFF) != 0) return;
        // The earliest possible drawing is at event 256, and only if every_ has passed since the
        // run began, because began sets drawn_ too.
        const auto now = std::chrono::steady_clock::now();
        if (now - drawn_ >= every_) draw(now);
        return;
    }
    // What the quiet transcript never prints leaves the line where it is;
    // anything else may print, so the line goes first.
    if (std::holds_alternative<ev::called>(e) || std::holds_alternative<ev::returned>(e) ||
        std::holds_alternative<ev::command_sent>(e) || std::holds_alternative<ev::released>(e) ||
        std::holds_alternative<ev::diagnostics>(e) || std::holds_alternative<ev::output>(e) ||
        std::holds_alternative<ev::note>(e) ||
        std::holds_alternative<ev::warning>(e)) {
        return;
    }
    if (std::holds_alternative<ev::fault>(e)) ++faults_;
    if (const auto* x = std::get_if<ev::expectation>(&e)) {
        if (x->held) return;
    }
    // A fault was counted above, so the next drawing includes it.
    erase();
    if (std::holds_alternative<ev::ended>(e)) active_ = false;
}

// The carriage return and the erase sequence clear the old line, so a shorter text leaves no
// remains. snprintf cuts the text to fit the buffer when the name is long.
void progress_line::draw(std::chrono::steady_clock::time_point now) {
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    char text[256];
    std::snprintf(text, sizeof text, "\r\033[Kvorn-host: %s: %llu of %llu events, %.0f events/s, %llu fault%s", name_.c_str(),
                  static_cast<unsigned long long>(events_), static_cast<unsigned long long>(planned_),
                  seconds > 0 ? static_cast<double>(events_) / seconds : 0.0, static_cast<unsigned long long>(faults_),
                  faults_ == 1 ? "" : "s");
    out_ << text;
    out_.flush();
    shown_ = true;
}

void progress_line::reducing(const shrink_progress& p) {
    if (p.done) {
        erase();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - drawn_ < every_) return;
    drawn_ = now;
    char text[256];
    std::snprintf(text, sizeof text, "\r\033[Kvorn-host: %s: reducing %zu steps: %zu left, %zu candidate%s played, %.0f of %g s",
                  (p.name.empty() ? name_ : p.name).c_str(), p.from, p.steps, p.played, p.played == 1 ? "" : "s", p.seconds, p.limit);
    out_ << text;
    out_.flush();
    shown_ = true;
}

// Does nothing when no line is drawn, so on() can call it freely.
void progress_line::erase() {
    if (!shown_) return;
    out_ << "\r\033[K";
    out_.flush();
    shown_ = false;
}

}  // namespace vorn_host
