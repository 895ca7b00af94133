/*
 * Runs the component's session on a single thread and keeps a copy of its state for the server's
 * threads. start, act and stop are queued as jobs, and the caller waits for each to finish. While
 * a step plays, the session's events come back through on(), which updates the status, records
 * them for the saved scenario and turns them into JSON reports for the sink. After the step
 * publish_models copies the models under state_lock_; snapshot, status and header read those
 * copies and never the session itself.
 */
#include "serve/session_backend.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "util/signal_name.h"
#include "models/command_effects.h"
#include "models/device_model.h"
#include "models/ledger.h"
#include "models/panel_model.h"
#include "reports/device_json.h"
#include "reports/json_report.h"
#include "scenario/scenario.h"
#include "serve/scenario_writer.h"
#include "session/session.h"
#include "session/session_setup.h"

namespace vorn_host::serve {

namespace {

using json = nlohmann::ordered_json;

// One thread that runs jobs one at a time, in the order given: the session
// lives on it, so that nothing else ever touches it.
class job_thread {
public:
    job_thread() : thread_([this] { run(); }) {}
    // Jobs already queued still run, since run() returns only once the queue is empty. done_ is
    // set under the lock so that the thread cannot miss it between testing its condition and going
    // to sleep.
    ~job_thread() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        ready_.notify_all();
        thread_.join();
    }
    // The thread holds this object's address, so a copy could not take it over.
    job_thread(const job_thread&) = delete;
    job_thread& operator=(const job_thread&) = delete;

    // Runs job on the thread and returns what it returned.
    template <class R>
    R call(std::function<R()> job) {
        // The packaged task carries the job's result, or an exception it throws, back to the
        // waiting caller through the future.
        std::packaged_task<R()> task(std::move(job));
        std::future<R> result = task.get_future();
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Queued by reference, because a packaged_task cannot be copied and std::function
            // needs something that can. The task lives on the caller's stack, and the wait below
            // keeps it there until the result is set.
            jobs_.push_back([&task] { task(); });
        }
        ready_.notify_one();
        // Blocks until the job has run. A job must therefore not use call() itself: it would wait
        // for a thread that is busy with it. This is why the session's own methods call each other
        // directly.
        return result.get();
    }

private:
    void run() {
        std::unique_lock<std::mutex> hold(lock_);
        while (true) {
            ready_.wait(hold, [this] { return done_ || !jobs_.empty(); });
            // The wait ends for a job or for done_, so an empty queue here means that done_ is
            // set.
            if (jobs_.empty()) return;  // done, and nothing left to run
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            // The lock is let go while the job runs, so that other threads can queue theirs
            // meanwhile.
            hold.unlock();
            job();
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool done_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

// Lays the panels out as nested lists in the model's order. Properties become name and value
// objects in a list instead of keys of one object, which keeps that order in the JSON.
json panels_json(const panel_model& panels) {
    json list = json::array();
    for (const panel& p : panels.panels()) {
        json controls = json::array();
        for (const control& c : p.controls) {
            json properties = json::array();
            for (const auto& property : c.properties) {
                properties.push_back(json{{"name", property.first}, {"value", property.second}});
            }
            controls.push_back(json{{"id", c.id}, {"enabled", c.enabled}, {"properties", properties}});
        }
        json looks = json::array();
        for (const state_look& l : p.looks) looks.push_back(json{{"state", l.state}, {"colour", l.colour}, {"label", l.label}});
        list.push_back(json{{"id", p.id}, {"file", p.file}, {"title", p.title}, {"controls", controls}, {"looks", looks}});
    }
    return list;
}

json devices_json(const device_model& devices) { return device_json(devices, unset_second::null); }

json held_json(const device_model& devices) {
    json list = json::array();
    for (const info_report& r : devices.queue()) {
        list.push_back(json{{"device", r.device}, {"index", r.index}, {"value", r.value}, {"cause", r.cause}});
    }
    return list;
}

json ledger_json(const ledger& replies) {
    json list = json::array();
    for (const reply_entry& r : replies.outstanding()) {
        list.push_back(json{{"reply", r.text}, {"command", r.command}, {"line", r.line}});
    }
    return list;
}

// Its members fall into two groups: the session, the reports and the recording belong to the job
// thread, while everything after state_lock_ is read by other threads and needs that lock. config_
// is const and is read from both sides without it. The observer base is private: only this class
// hands itself to a session.
class session_backend : public panel_backend, private event_observer {
public:
    explicit session_backend(session_backend_config config)
        : config_(std::move(config)), report_([this](const json& object) { reported(object); }) {}
    // Clearing the sink as a job puts it after any step still queued. The stop that follows may
    // still play a delete, whose reports then go nowhere.
    ~session_backend() override {
        // The server that took the reports may be gone already.
        jobs_.call<bool>([this] {
            sink_ = nullptr;
            return true;
        });
        stop();
    }

    // Stored on the caller's thread and not as a job, so it belongs before start(), while no job
    // reads sink_.
    void on_report(report_sink sink) override { sink_ = std::move(sink); }
    action_outcome start() override {
        return jobs_.call<action_outcome>([this] { return start_session(); });
    }
    // The action is captured by reference, which works because call() keeps the caller waiting
    // until the job is done.
    action_outcome act(const action& a) override {
        return jobs_.call<action_outcome>([this, &a] { return play_action(a); });
    }
    void stop() override {
        jobs_.call<bool>([this] {
            stop_session();
            return true;
        });
    }
    json snapshot() override;
    session_status status() override;
    scenario_header header() override;

private:
    // The session thread's own.
    void on(const event& e) override {
        // The state says how the session ended before its verdict goes out.
        if (const auto* end = std::get_if<ev::ended>(&e)) ended(end->summary);
        if (const auto* sent = std::get_if<ev::command_sent>(&e)) shown(*sent);
        // Null when no step is in flight, as while begin() runs in start_session: such events are
        // reported but enter no saved scenario.
        if (recording_) recording_->push_back(e);
        report_.on(e);
    }
    // A PS: its panel's file is missing, or no longer.
    void shown(const ev::command_sent& sent);
    void ended(const session_summary& summary);
    void reported(const json& object);
    action_outcome start_session();
    action_outcome play_action(const action& a);
    // Plays a step made from line (a line of the scenario language, parsed
    // once, by whoever made it).
    action_outcome play(const step& s, const std::string& line);
    // The same for a line the backend makes itself.
    action_outcome play(const std::string& line);
    void stop_session();
    // The session's verdict; the session and its relay child end.
    void end_session();
    void publish_models();
    void set_status(const session_status& status);
    // "running", "stopped", "crashed", "timed out", "could not start", "ended".
    static const char* status_word(const session_status& status);

    const session_backend_config config_;
    report_sink sink_;
    json_report report_;
    std::unique_ptr<session_setup> setup_;  // while a session runs
    std::vector<event>* recording_ = nullptr;  // where the events of the action in flight go
    size_t reports_ = 0;                       // report objects made by it
    // Steps played in this session; the next step is parsed as line line_ + 1.
    int line_ = 0;

    // Shared with the server's threads.
    std::mutex state_lock_;
    // Counts up with each start and is never set back; 0 means that no session has been started
    // yet.
    int number_ = 0;
    session_status status_;
    std::string signal_name_;
    bool script_ = false;
    json panels_ = json::array();
    // An empty model's JSON and not a bare array, so that a snapshot before the first session has
    // the same shape as later ones.
    json devices_ = devices_json(device_model());
    json ledger_ = json::array();
    json held_ = json::array();
    // Kept up by shown() as commands arrive, while the four lists above it are replaced whole by
    // publish_models.
    json missing_panels_ = json::array();

    job_thread jobs_;  // last: its thread ends before the rest goes
};

// Counts a report even when there is no sink, so a step's total does not depend on who listens.
void session_backend::reported(const json& object) {
    ++reports_;
    if (sink_) sink_(object);
}

// Takes state_lock_ itself. The mutex is not recursive, so a caller that already held it would
// block for good.
void session_backend::set_status(const session_status& status) {
    std::lock_guard<std::mutex> hold(state_lock_);
    status_ = status;
}

// Callers that pass status_ hold state_lock_. The words are compared elsewhere, "stopped" in
// run_serve and "running" and "ended" in header(), so changing one here means changing it there.
// Passed and failed both read as "ended".
const char* session_backend::status_word(const session_status& status) {
    if (status.running) return "running";
    switch (status.outcome) {
    case session_summary::null_script:
    case session_summary::bad_input: return "stopped";
    case session_summary::crashed: return "crashed";
    case session_summary::timed_out: return "timed out";
    case session_summary::not_started: return "could not start";
    case session_summary::passed:
    case session_summary::failed: break;
    }
    return "ended";
}

session_status session_backend::status() {
    std::lock_guard<std::mutex> hold(state_lock_);
    return status_;
}

// Builds the JSON before taking the lock, so the server's threads wait only for the moves. With no
// session it does nothing, which leaves the last one's models on show after its end.
void session_backend::publish_models() {
    if (!setup_) return;
    const session& run = setup_->run();
    json panels = panels_json(run.panels());
    json devices = devices_json(run.devices());
    json ledger = ledger_json(run.replies());
    json held = held_json(run.devices());
    std::lock_guard<std::mutex> hold(state_lock_);
    panels_ = std::move(panels);
    devices_ = std::move(devices);
    ledger_ = std::move(ledger);
    held_ = std::move(held);
    script_ = run.script_alive() && !run.stopped();
}

action_outcome session_backend::start_session() {
    stop_session();
    int number = 0;
    {
        std::lock_guard<std::mutex> hold(state_lock_);
        number = ++number_;
        signal_name_.clear();
        script_ = false;
        panels_ = json::array();
        devices_ = devices_json(device_model());
        ledger_ = json::array();
        held_ = json::array();
        missing_panels_ = json::array();
    }
    session_status running;
    running.running = true;
    // Set before the session exists, because a verdict during begin() goes through ended();
    // marking it as running afterwards would wipe that verdict out.
    set_status(running);
    line_ = 0;
    module_access access = config_.access;
    // Whatever the preflight chose, a served session runs isolated in a child. Only this copy of
    // the access is changed.
    access.isolated = true;
    session_config session_options;
    session_options.module = std::filesystem::path(access.module).filename().string();
    session_options.panels = config_.panels;
    scenario_checks checks;
    checks.promise = config_.promise;
    setup_.reset(new session_setup(access, session_options, checks, *this));
    setup_->run().begin("session " + std::to_string(number));
    if (setup_->run().stopped()) {
        // The relay child did not start: the verdict is the only report.
        end_session();
        action_outcome refused;
        // Read after end_session(), so the error of a verdict that it brings is already in
        // status_.
        std::lock_guard<std::mutex> hold(state_lock_);
        refused.error = status_.error;
        return refused;
    }
    return play("create");
}

// Turns the action into a scenario line, parses it and plays it if the session can take it now. A
// refusal sets error and leaves line_ alone, so the next step gets the number this one would have
// had.
action_outcome session_backend::play_action(const action& a) {
    action_outcome refused;
    std::string line;
    if (!scenario_line(a, line, refused.error)) return refused;
    // An action that has no scenario line cannot be a step; a new session comes through start()
    // instead.
    if (line.empty()) {
        refused.error = "restart starts a new session";
        return refused;
    }
    step s;
    std::string why;
    const line_result read = parse_scenario_line(line, line_ + 1, s, why);
    // Tested before the parse result, so after a crash the user reads "the session has ended
    // (crashed: ...)" and not a complaint about the line.
    if (!setup_) {
        std::lock_guard<std::mutex> hold(state_lock_);
        refused.error = std::string("the session has ended (") + status_word(status_) +
                        (status_.error.empty() ? "" : ": " + status_.error) + "); start it again";
        return refused;
    }
    if (read != line_result::step) {
        refused.error = why.empty() ? "not a step" : why;
        return refused;
    }
    const session& run = setup_->run();
    if (s.kind == step_kind::create && run.script_alive()) {
        refused.error = "a script exists: delete it first";
        return refused;
    }
    // Events need a script to receive them, and create is the one that makes it. Steps that are
    // not events go through without one.
    if (is_event(s.kind) && s.kind != step_kind::create && !run.script_alive()) {
        refused.error = "there is no script: create it again first";
        return refused;
    }
    return play(s, line);
}

// Used for "create" and "delete". A session must exist, since the step is played on setup_ without
// a further test.
action_outcome session_backend::play(const std::string& line) {
    step s;
    std::string error;
    if (parse_scenario_line(line, line_ + 1, s, error) != line_result::step) {
        action_outcome refused;
        refused.error = error.empty() ? "not a step" : error;
        return refused;
    }
    return play(s, line);
}

// Plays the step as the session's next; its events (and the ending's, when
// it ends the session) are kept for the saved scenario.
action_outcome session_backend::play(const step& s, const std::string& line) {
    action_outcome outcome;
    ++line_;
    reports_ = 0;
    // Points into the local outcome, so it has to be null again before this method returns.
    recording_ = &outcome.step.events;
    const bool going = setup_->run().play_step(s);
    report_.end_step();
    // The models are copied once the whole step has played. A snapshot taken while its reports go
    // out still shows panels, devices, ledger and held values as they were before it.
    publish_models();
    // Events from here on belong to the session's end and are kept apart from the step's own,
    // since the writer works out expect lines for each list separately. If the session goes on,
    // this list stays empty.
    recording_ = &outcome.step.ending;
    // This resets setup_, so callers must test it again after a play.
    if (!going) end_session();
    recording_ = nullptr;
    outcome.played = true;
    outcome.step.line = line;
    outcome.step.reports = reports_;
    return outcome;
}

// Needs a session. The models are published after finish(), to hold what it left, and before the
// reset, because publish_models reads them through setup_.
void session_backend::end_session() {
    setup_->run().finish();
    publish_models();
    setup_.reset();  // the relay child, and whatever it started, ends here
}

// Keeps the list of panels whose file was not found. A PS that failed for that reason adds its
// panel, one that was carried out removes it, and any other result changes nothing. The command's
// first text is the panel's id and the second its file.
void session_backend::shown(const ev::command_sent& sent) {
    const host_command& c = sent.command;
    if (c.code != vorn_command_ps || c.texts.size() < 2) return;
    const bool missing = sent.code == command_code::no_panel_file;
    if (!missing && sent.code != command_code::carried_out) return;
    std::lock_guard<std::mutex> hold(state_lock_);
    // The panel's old entry is dropped before a new one is added, so an id appears once at most.
    // With A and B listed, another failed PS for A leaves B, A.
    json kept = json::array();
    for (const json& m : missing_panels_) {
        if (m["id"] != c.texts[0]) kept.push_back(m);
    }
    if (missing) kept.push_back(json{{"id", c.texts[0]}, {"file", c.texts[1]}});
    missing_panels_ = std::move(kept);
}

void session_backend::ended(const session_summary& summary) {
    session_status status;
    status.outcome = summary.outcome;
    status.error = summary.error;
    {
        // The block lets the lock go before set_status takes it again. A signal of 0 leaves the
        // name empty, as start_session cleared it.
        std::lock_guard<std::mutex> hold(state_lock_);
        script_ = false;
        if (summary.signal) signal_name_ = signal_name(summary.signal);
    }
    set_status(status);
}

// Does nothing without a session, so stopping twice is harmless. A live script is deleted by a
// normal step first: its events are reported, but the outcome is dropped and so joins no saved
// scenario.
void session_backend::stop_session() {
    if (!setup_) return;
    const session& run = setup_->run();
    if (run.script_alive() && !run.stopped()) play("delete");
    // The delete may have ended the session itself and reset setup_. In that case run refers to an
    // object that is gone and must not be used from here on.
    if (setup_) end_session();
}

json session_backend::snapshot() {
    // One lock covers the whole object, so its parts cannot come from two different publishes.
    std::lock_guard<std::mutex> hold(state_lock_);
    // stop_reason tells apart the two outcomes that status_word both calls "stopped"; for all
    // others it is empty.
    return json{{"session",
                 {{"number", number_},
                  {"status", status_word(status_)},
                  {"error", status_.error},
                  {"signal_name", signal_name_},
                  {"stop_reason", status_.outcome == session_summary::null_script ? "null script"
                                  : status_.outcome == session_summary::bad_input ? "bad input"
                                                                                 : ""},
                  {"script", script_}}},
                {"panels", panels_},
                {"devices", devices_},
                {"ledger", ledger_},
                {"held", held_},
                {"missing_panels", missing_panels_}};
}

scenario_header session_backend::header() {
    std::lock_guard<std::mutex> hold(state_lock_);
    scenario_header h;
    h.module = config_.access.module;
    h.panels = config_.panels;
    h.session = number_;
    const std::string word = status_word(status_);
    // Left empty for a session that runs or ended normally. Otherwise it reads like "crashed: "
    // and the error, which write_scenario puts after "The session".
    if (word != "running" && word != "ended") h.ended = word + ": " + status_.error;
    return h;
}

}  // namespace

// Starts the job thread but no session; that waits for start().
std::unique_ptr<panel_backend> make_session_backend(const session_backend_config& config) {
    return std::unique_ptr<panel_backend>(new session_backend(config));
}

}  // namespace vorn_host::serve
