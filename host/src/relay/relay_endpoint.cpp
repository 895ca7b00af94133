/*
 * Runs the parent's side of the talk with the child process that holds the module, and sorts what
 * goes wrong into one failure record. start() launches the child and goes on to load(); later
 * operations each queue one request in pending_ and hand over to exchange(), which sends it,
 * serves the module's host calls and waits for the matching answer under the time limits. The
 * fail_ methods end the child's process group, and from then on exchange() refuses further
 * requests. Queue, channel and last stack are shared, so requests go one at a time.
 */
#include "relay/relay_endpoint.h"

#include <cstdio>

#include "isolation/child_process.h"
#include "platform/win32/nt_status.h"
#include "relay/relay_status.h"
#include "relay/stack_capture.h"
#include "relay/stack_symbolizer.h"
#include "relay/stream_channel.h"
#include "util/signal_name.h"

namespace vorn_host {

namespace {

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

}  // namespace

relay_endpoint::relay_endpoint(settings s) : settings_(std::move(s)) {}

relay_endpoint::relay_endpoint(settings s, std::unique_ptr<relay::channel> ch, std::unique_ptr<child_process> child)
    : settings_(std::move(s)), channel_(std::move(ch)), child_(std::move(child)) {}

relay_endpoint::~relay_endpoint() { end_child(); }

void relay_endpoint::end_child() {
    if (child_) child_->end_group();
}

void relay_endpoint::begin_start() {
    starting_ = true;
    // A load_timeout of 0 or less means no limit; the deadline below is still computed but
    // exchange() then ignores it. start() calls this before the launcher is made ready, so that
    // work counts too.
    start_limited_ = settings_.load_timeout > 0;
    start_deadline_ = relay::channel::clock::now() + std::chrono::duration_cast<relay::channel::clock::duration>(
                                                          std::chrono::duration<double>(settings_.load_timeout));
}

bool relay_endpoint::start() {
    begin_start();
    if (!make_launcher_ready()) return false;
    if (settings_.stream) {
        std::string program = settings_.relay;
        std::vector<std::string> args{"--channel", "stdio"};
        if (!settings_.launcher.empty()) {
            // A launcher becomes the program and the relay its first argument: launcher L and
            // relay R run as "L R --channel stdio", without a launcher as "R --channel stdio".
            args.insert(args.begin(), settings_.relay);
            program = settings_.launcher;
        }
        std::string why;
        piped_child started = start_piped_child(program, args, why, true);
        if (!started.process) {
            error_ = why;
            return fail_not_started(why);
        }
        channel_ = relay::make_stream_channel(std::move(started.pipe), settings_.timeout);
        child_ = std::move(started.process);
        output_ = std::move(started.output);
        return load();
    }
    return start_on_shared_memory();
}

std::string relay_endpoint::early_output() { return output_ ? output_->before_load() : std::string(); }

captured_output relay_endpoint::take_output() { return output_ ? output_->take() : captured_output(); }

// A false return has two meanings. A crash, timeout or protocol fault fills failure_; a module the
// loader refused leaves failure_ alone and sets load_status_ and error_ instead.
bool relay_endpoint::load() {
    if (!channel_ || !child_) return fail_crashed("", "no child process to load the module in");
    if (!starting_) begin_start();
    pending_.load(settings_.module);
    relay::frame answer;
    std::string diagnostics;
    const bool loaded = exchange(relay::frame_type::loaded, "loading the module", answer, diagnostics);
    // Cleared only after the exchange, which reads it to choose the limit and the wording of a
    // failure. The scenario clock starts here, so the time spent on loading is not charged to the
    // scenario.
    starting_ = false;
    scenario_limited_ = settings_.scenario_timeout > 0;
    scenario_deadline_ = relay::channel::clock::now() + std::chrono::duration_cast<relay::channel::clock::duration>(
                                                            std::chrono::duration<double>(settings_.scenario_timeout));
    if (!loaded) return false;
    if (answer.load.status != 0) {
        // A status the loader does not know is reported as "cannot load".
        load_status_ = answer.load.status <= 3 ? answer.load.status : 2;
        error_ = answer.load.message;
        // The relay names the file as it opened it (under wine, by its drive
        // letter): the user's name for it reads better.
        const size_t at = settings_.shown.empty() ? std::string::npos : error_.find(settings_.module);
        if (at != std::string::npos) error_.replace(at, settings_.module.size(), settings_.shown);
        return false;
    }
    return true;
}

bool relay_endpoint::take_stack(const std::vector<uint8_t>& message) {
    relay::reader in(message.data(), message.size());
    relay::frame f;
    // Only a message that is a single stack frame is taken. For anything else stack_ is unchanged
    // and false tells the caller to treat the message as an ordinary one.
    if (!in.next(f) || f.type != relay::frame_type::stack || !in.at_end()) return false;
    stack_ = std::move(f.stack);
    return true;
}

void relay_endpoint::ask_stack() {
    if (!child_ || !channel_) return;
    // A Windows relay is asked on its channel, a POSIX relay by a signal.
    if (settings_.stream) {
        if (!channel_->request_stack()) return;
    } else if (relay::stack_request_signal() == 0 || !child_->send_signal(relay::stack_request_signal())) {
        return;
    }
    // A few seconds: room for a loaded machine; a relay that sends nothing
    // (its module blocks the signal) costs this once, at its end.
    auto deadline = relay::channel::clock::now() + std::chrono::seconds(3);
    std::function<bool()> there = [this] { return child_->running(); };
    std::vector<uint8_t> message;
    // The one deadline covers the whole loop, however many messages come. Other messages already
    // on their way are dropped, which loses nothing of use because the callers end the child next.
    while (channel_->receive(message, &deadline, there) == relay::channel::wait_result::message) {
        if (take_stack(message)) return;
    }
}

void relay_endpoint::report_stack() {
    if (stack_.empty()) return;
    relay::symbolizer_settings s;
    s.module_in_child = settings_.module;
    s.module_here = settings_.shown.empty() ? settings_.module : settings_.shown;
    s.windows = settings_.stream;
    relay::name_frames(stack_, s);
    failure_.stack = std::move(stack_);
    // A moved-from vector has unspecified content; clearing it makes a second call return at the
    // first line.
    stack_.clear();
}

bool relay_endpoint::fail_crashed(const std::string& during, const std::string& detail) {
    failure_.failed = true;
    failure_.timed_out = false;
    // The during part has to come last: close() looks for it at the end of the text and replaces
    // it. No stack is asked for here; one that arrived during the exchange is reported.
    failure_.error = detail + during;
    end_child();
    report_stack();
    return false;
}

bool relay_endpoint::fail_protocol(const std::string& what, const std::string& detail) {
    end_child();
    failure_.failed = true;
    failure_.timed_out = false;
    failure_.error = "the child process broke the relay protocol during " + what + ": " + detail +
                     "; its process group was ended";
    return false;
}

bool relay_endpoint::fail_not_started(const std::string& detail) {
    end_child();
    failure_.failed = true;
    failure_.timed_out = false;
    failure_.not_started = true;
    failure_.error = detail;
    return false;
}

bool relay_endpoint::fail_timed_out(const std::string& what) {
    // The order matters: only a living child can send its stack, so it is asked before the group
    // is ended. fail_scenario_timed_out() keeps to the same order.
    ask_stack();
    end_child();
    report_stack();
    failure_.failed = true;
    failure_.timed_out = true;
    failure_.error = "no return within " + seconds_text(settings_.timeout) + " from " + what;
    return false;
}

bool relay_endpoint::fail_scenario_timed_out(const std::string& what) {
    ask_stack();
    end_child();
    report_stack();
    failure_.failed = true;
    failure_.timed_out = true;
    failure_.error = "the scenario took longer than " + seconds_text(settings_.scenario_timeout) +
                     " (--scenario-timeout, vorn-host's own work included), in " + what;
    return false;
}

std::string relay_endpoint::not_loaded_in_time() const {
    std::string text = "the relay";
    if (!settings_.launcher.empty()) text += ", started by " + settings_.launcher + ",";
    return text + " did not load the module within " + seconds_text(settings_.load_timeout) + " of its start";
}

bool relay_endpoint::launcher_gave_up() {
    if (settings_.launcher.empty() || child_->running()) return false;
    const child_process::ending how = child_->how();
    const uint32_t code = channel_ ? channel_->parting_code() : 0;
    // Counts as giving up only for a plain exit with neither a parting code nor an error status:
    // exit status 1 alone gives true. A signal or an exception code gives false, so fail_gone()
    // reports it as a crash during loading.
    return how.exited && code == 0 && !is_error_status(static_cast<uint32_t>(how.code));
}

bool relay_endpoint::fail_gone(const std::string& what, const relay::channel::clock::time_point* deadline) {
    child_->wait_until(relay::channel::clock::now() + std::chrono::seconds(1));
    if (child_->running()) {
        // Its channel closed (a module that closed every handle it has) and
        // the call still runs: as a call that never answers.
        if (deadline == nullptr) {
            // Without a deadline this waits in one-second steps for as long as the process lives.
            // fail_send() passes no deadline either, but only once the child has ended.
            while (!child_->wait_until(relay::channel::clock::now() + std::chrono::seconds(1))) {
            }
        } else if (!child_->wait_until(*deadline)) {
            if (starting_) return fail_not_started(not_loaded_in_time());
            return fail_timed_out(what);
        }
    }
    if (starting_ && launcher_gave_up()) {
        return fail_not_started(settings_.launcher + " did not start the relay: the process ended " + ending_text() +
                                " before the module was loaded");
    }
    return fail_crashed(" during " + what, "the process ended " + ending_text());
}

bool relay_endpoint::fail_send(const std::string& what, const std::string& message) {
    const bool too_long = pending_.bytes().size() > relay::message_limit;
    pending_.clear();
    if (too_long) return fail_protocol(what, "a " + message + " longer than the channel holds");
    // A stream channel's write fails once its reader is gone: the child
    // ended (or its launcher gave up) before it read the message.
    child_->wait_until(relay::channel::clock::now() + std::chrono::seconds(1));
    if (!child_->running()) return fail_gone(what);
    return fail_protocol(what, "the " + message + " could not be written to the child");
}

std::string relay_endpoint::ending_text() {
    // The sources are tried from the most telling to the least: parting code, error status as exit
    // code, signal, the relay's own words, plain number. Callers make sure the process has ended
    // first. A signal is also stored in failure_, so this does more than build a text.
    const child_process::ending how = child_->how();
    // A Windows relay's last word names the exception; a Windows process
    // that an exception ended exits with the exception's code.
    uint32_t code = channel_ ? channel_->parting_code() : 0;
    if (code == 0 && how.exited && is_error_status(static_cast<uint32_t>(how.code))) code = static_cast<uint32_t>(how.code);
    if (code != 0) return "with " + describe_nt_status(code);
    if (!how.exited) {
        failure_.signal = how.signal;
        return "with " + signal_name(how.signal) + " (signal " + std::to_string(how.signal) + ")";
    }
    // The relay's own statuses, in words: its code is none of the module's.
    const std::string relay_words = relay::relay_ending(how.code);
    if (!relay_words.empty()) return relay_words;
    return "with exit status " + std::to_string(how.code);
}

// Keeps receiving until the wanted frame arrives, answering host calls in between. Text the module
// wrote before a host call travels with that call; only what came after the last one is added to
// diagnostics.
bool relay_endpoint::exchange(relay::frame_type wanted, const std::string& what, relay::frame& answer,
                              std::string& diagnostics) {
    if (failure_.failed) return false;
    stack_.clear();  // a stack sent during an earlier call is not this one's
    if (!channel_->send(pending_.bytes())) return fail_send(what, "request");
    pending_.clear();
    // The limit is the component's own time: while the host carries out a
    // host call (a panel file read, the transcript), the deadline moves on.
    // Until the module is loaded, the start's limit holds instead.
    const bool limited = starting_ ? start_limited_ : settings_.timeout > 0;
    auto deadline = starting_ ? start_deadline_
                              : relay::channel::clock::now() + std::chrono::duration_cast<relay::channel::clock::duration>(
                                                                   std::chrono::duration<double>(settings_.timeout));
    std::function<bool()> there = [this] { return child_->running(); };
    std::vector<uint8_t> message;
    // The scenario's own limit, which host time does not move: a wait ends
    // at the earlier of the two.
    const bool whole = !starting_ && scenario_limited_;
    while (true) {
        // A module that calls the host over and over may never let receive() run out of time, and
        // host work counts towards the scenario's limit, so that limit is checked before each wait
        // as well.
        if (whole && relay::channel::clock::now() >= scenario_deadline_) return fail_scenario_timed_out(what);
        // With 10 s left for the call and 4 s for the scenario, the wait ends after 4 s and
        // by_scenario picks the scenario's failure text. If neither limit is on, until is not
        // used: receive() gets a null pointer.
        const bool by_scenario = whole && (!limited || scenario_deadline_ < deadline);
        relay::channel::clock::time_point until = by_scenario ? scenario_deadline_ : deadline;
        switch (channel_->receive(message, limited || whole ? &until : nullptr, there)) {
        case relay::channel::wait_result::message:
            // continue goes back to the wait, since a stack is not an answer; it stays in stack_
            // for the failure that may follow. The break below leaves the switch to read the
            // message's frames.
            if (take_stack(message)) continue;  // the child crashed, or is about to end
            break;
        case relay::channel::wait_result::timed_out:
            if (starting_) return fail_not_started(not_loaded_in_time());
            if (by_scenario) return fail_scenario_timed_out(what);
            return fail_timed_out(what);
        case relay::channel::wait_result::damaged: return fail_protocol(what, "a message longer than the channel holds");
        case relay::channel::wait_result::gone: return fail_gone(what, limited ? &deadline : nullptr);
        }
        relay::reader in(message.data(), message.size());
        relay::frame f;
        std::string written;
        bool answered = false;
        while (in.next(f)) {
            if (answered) return fail_protocol(what, "a " + relay::frame_name(static_cast<uint8_t>(f.type)) + " frame after the answer");
            if (f.type == relay::frame_type::diagnostics) {
                written += f.text;
                continue;
            }
            if (f.type == relay::frame_type::host_call) {
                f.call.diagnostics = written;
                written.clear();
                const auto host_began = relay::channel::clock::now();
                host_answer reply = host_ ? host_->answer_host_call(f.call) : host_answer();
                // A host call that took 2 s moves a deadline at 10 s to 12 s. During the start
                // only this local copy moves, not start_deadline_.
                deadline += relay::channel::clock::now() - host_began;
                // An outside call gets no reply and reading goes on with the next frame; replying
                // would send a message out of turn.
                if (f.call.outside) continue;
                if (!in.at_end()) return fail_protocol(what, "frames after a host call that waits for its answer");
                pending_.answer(reply);
                if (!channel_->send(pending_.bytes())) return fail_send(what, "reply");
                pending_.clear();
                answered = true;
                continue;
            }
            if (f.type != wanted) {
                return fail_protocol(what, "a " + relay::frame_name(static_cast<uint8_t>(f.type)) + " frame where " +
                                               relay::frame_name(static_cast<uint8_t>(wanted)) + " was due");
            }
            if (!in.at_end()) return fail_protocol(what, "frames after the answer");
            diagnostics += written;
            answer = f;
            return true;
        }
        if (!in.error().empty()) return fail_protocol(what, in.error());
        // Diagnostics and outside calls alone do not end a turn; the message must close with the
        // wanted frame or with a call that was answered.
        if (!answered) return fail_protocol(what, "a message without an answer");
        diagnostics += written;
    }
}

bool relay_endpoint::create(const std::string& panels, const std::string& what, bool& made, std::string& diagnostics) {
    pending_.create(panels);
    relay::frame answer;
    if (!exchange(relay::frame_type::created, what, answer, diagnostics)) return false;
    // made is false when the factory returned null; that is still a successful exchange, so the
    // method returns true.
    made = answer.made;
    return true;
}

bool relay_endpoint::notify(const notification& n, const std::string& what, call_result& result) {
    pending_.notify(n);
    relay::frame answer;
    std::string diagnostics;
    if (!exchange(relay::frame_type::returned, what, answer, diagnostics)) return false;
    result = answer.result;
    result.diagnostics = diagnostics;
    return true;
}

bool relay_endpoint::hand_back(uint64_t buffer, const std::string& what, call_result& result) {
    pending_.hand_back(buffer);
    relay::frame answer;
    std::string diagnostics;
    if (!exchange(relay::frame_type::returned, what, answer, diagnostics)) return false;
    result = answer.result;
    result.diagnostics = diagnostics;
    return true;
}

bool relay_endpoint::destroy(const std::string& what, std::string& diagnostics) {
    pending_.destroy();
    relay::frame answer;
    return exchange(relay::frame_type::destroyed, what, answer, diagnostics);
}

bool relay_endpoint::close(std::string& warning) {
    // A second call, or one with no child, sends nothing and repeats the standing verdict. closed_
    // is set before the exchange, so a failed unload is not tried again.
    if (closed_ || failure_.failed || !child_) return !failure_.failed;
    closed_ = true;
    pending_.unload();
    relay::frame answer;
    std::string diagnostics;
    const std::string what = "the unloading of the module";
    if (!exchange(relay::frame_type::closed, what, answer, diagnostics)) {
        // The same words as a crash in a call, placed after the scenario.
        if (!failure_.timed_out) {
            const std::string during = " during " + what;
            // Only a text that ends in the during phrase is changed: "X during the unloading of
            // the module" becomes "X after the scenario, while the module was unloaded". Protocol
            // failures put more words after that phrase and stay as they are.
            if (failure_.error.size() > during.size() &&
                failure_.error.compare(failure_.error.size() - during.size(), during.size(), during) == 0) {
                failure_.error.resize(failure_.error.size() - during.size());
                failure_.error += " after the scenario, while the module was unloaded";
            }
        }
        return false;
    }
    // Even when calls have no limit, the wait for the process to end has one: 10 s for a timeout
    // of 0.
    const double limit = settings_.timeout > 0 ? settings_.timeout : 10;
    const auto deadline = child_process::clock::now() +
                          std::chrono::duration_cast<child_process::clock::duration>(std::chrono::duration<double>(limit));
    if (!child_->wait_until(deadline)) {
        end_child();
        failure_.failed = true;
        failure_.timed_out = true;
        failure_.error = "the process did not end within " + seconds_text(limit) + " after the scenario";
        return false;
    }
    const child_process::ending how = child_->how();
    // Asked before end_group(), which ends the very processes in question. Processes left behind
    // only give a warning; the exit status below decides the result.
    if (child_->left_processes() || answer.left_processes) {
        warning = "the module left processes running; their process group was ended";
    }
    child_->end_group();
    // The closed frame alone is not enough: the process must also exit with status 0, as a crash
    // can still come after that frame was sent.
    if (!how.exited || how.code != 0) {
        failure_.failed = true;
        failure_.error = "the process ended " + ending_text() + " after the scenario, while the module was unloaded";
        return false;
    }
    return true;
}

}  // namespace vorn_host
