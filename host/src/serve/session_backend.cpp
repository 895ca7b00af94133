// The adapter between the live panel and vorn-host's session as it runs
// today: the session plays in the child, next to the component, and streams
// its reports over the isolation stream (isolation/wire.h); here the stream
// is read and turned into report objects (reports/json_report.h) and into
// the state the page shows.
#include "serve/session_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "boundary/loader.h"
#include "isolation/child_runner.h"
#include "isolation/wire.h"
#include "models/device_model.h"
#include "models/panel_model.h"
#include "reports/json_report.h"
#include "scenario/scenario.h"
#include "serve/panel_looks.h"
#include "session/session.h"
#include "util/text_util.h"
#include "vorn_protocol.h"

namespace vorn_host::serve {

namespace {

using json = nlohmann::ordered_json;
using clock = std::chrono::steady_clock;

constexpr size_t request_line_limit = 1 << 20;

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// --- the child ---------------------------------------------------------------

// Reads lines from a file descriptor; lines longer than the limit are
// skipped whole.
class line_reader {
public:
    explicit line_reader(int fd) : fd_(fd) {}
    bool next(std::string& line) {
        while (true) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (skipping_) {
                    skipping_ = false;
                    continue;
                }
                return true;
            }
            if (pending_.size() > request_line_limit) {
                pending_.clear();
                skipping_ = true;
            }
            char block[4096];
            ssize_t got = ::read(fd_, block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            pending_.append(block, static_cast<size_t>(got));
        }
    }

private:
    int fd_;
    std::string pending_;
    bool skipping_ = false;
};

}  // namespace

int run_session_child(const std::string& module_path, const std::string& panels, int number, int in_fd, int out_fd) {
    wire_writer wire(out_fd, true);
    module component;
    if (component.load(module_path) != module::loaded) {
        wire.load_failed(static_cast<int>(component.state()), component.error());
        return 0;
    }
    {
        session_config config;
        config.module = std::filesystem::path(module_path).filename().string();
        config.panels = panels;
        session run(component.factory(), config, wire);
        run.begin("session " + std::to_string(number));
        line_reader in(in_fd);
        std::string text;
        int line = 0;
        while (in.next(text)) {
            step s;
            std::string error;
            if (parse_scenario_line(text, ++line, s, error) != line_result::step) {
                // The server sends only lines it has read; anything else is
                // answered with the state so that it does not wait.
                wire.note("not a scenario line: " + vorn_host::quoted(text));
                wire.show_panels(run.panels(), "");
                wire.show_devices(run.devices());
                wire.flush();
                continue;
            }
            const bool going = run.play_step(s);
            if (!going) run.finish();  // the session cannot go on: its verdict goes first
            wire.show_panels(run.panels(), "");
            wire.show_devices(run.devices());
            wire.flush();
            if (!going) return 0;
        }
        run.finish();
        wire.flush();
    }
    return 0;
}

namespace {

// --- the parent --------------------------------------------------------------

struct open_reply {
    std::string reply;
    std::string command;
    int line = 0;
};

class session_backend : public panel_backend {
public:
    explicit session_backend(session_backend_config config) : config_(std::move(config)) {}
    ~session_backend() override { stop(); }

    void on_report(report_sink sink) override { sink_ = std::move(sink); }
    action_outcome start() override;
    action_outcome act(const action& a) override;
    void stop() override;
    json snapshot() override;
    scenario_header header() override;

private:
    class listener;
    friend class listener;

    bool launch(std::string& error);
    action_outcome play(const std::string& line);
    void read_stream();
    void finish_session(const wire_reader& reader, int status);
    // Report lines json_report wrote: each a report object (show objects,
    // which only close a step, are left out).
    void take_reports();

    session_backend_config config_;
    report_sink sink_;
    std::mutex acting_;  // one start, action or stop at a time

    // Shared with the reader thread.
    std::mutex lock_;
    std::condition_variable changed_;
    std::string status_ = "ended";  // running, stopped, crashed, timed out, ended
    std::string error_;
    std::string signal_name_;
    std::string stop_reason_;  // stopped: cannot load, no factory, null script, bad input
    bool script_ = false;
    bool finished_ = true;   // the reader thread is done with the session
    bool ending_ = false;    // the child reported its end; its exit follows
    bool timing_out_ = false;
    uint64_t acks_ = 0;      // steps the child has finished
    uint64_t progress_ = 0;  // frames seen (a hanging call makes none)
    int session_ = 0;
    panel_model panels_;
    std::map<std::string, panel_looks> looks_;  // by panel file
    device_model devices_;
    std::vector<open_reply> ledger_;
    std::vector<json> collected_;  // report objects of the action in flight
    size_t faults_ = 0;
    std::vector<std::string> problems_;

    // The reader thread's own.
    std::ostringstream lines_;
    std::unique_ptr<json_report> json_;

    pid_t child_ = -1;
    int requests_ = -1;  // write end: lines to the child
    int stream_ = -1;    // read end: the child's reports
    std::thread reader_;
    int line_ = 0;
};

// What the reader thread hears from the stream: forwarded to the JSON
// report, and kept for the page's state.
class session_backend::listener : public session_listener {
public:
    listener(session_backend& owner, const wire_reader*& reader) : owner_(owner), reader_(reader) {}

    void begin(const std::string& file, const session_config& config) override {
        owner_.json_->begin(file, config);
    }
    void begin_step(const step& s) override {
        owner_.json_->begin_step(s);
        owner_.take_reports();
    }
    void call(const delivery& d) override {
        last_call_ = d.call;
        owner_.json_->call(d);
    }
    void returned(const std::string& what) override {
        owner_.json_->returned(what);
        std::lock_guard<std::mutex> hold(owner_.lock_);
        if (last_call_ == delivery::factory && what == "returned the script") owner_.script_ = true;
        if (last_call_ == delivery::destructor) {
            owner_.script_ = false;
            owner_.ledger_.clear();  // the session reported what never came back
        }
    }
    void command(const std::string& text, const char* reply, const std::string& note) override {
        owner_.json_->command(text, reply, note);
        if (!reply || !vorn_reply_comes_back(text.c_str())) return;
        std::lock_guard<std::mutex> hold(owner_.lock_);
        owner_.ledger_.push_back(open_reply{reply, text, owner_.line_});
    }
    void release(const std::string& what) override {
        owner_.json_->release(what);
        std::lock_guard<std::mutex> hold(owner_.lock_);
        auto& open = owner_.ledger_;
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (what == "hands back " + vorn_host::quoted(it->reply) + " (reply to " + it->command + ")") {
                open.erase(it);
                break;
            }
        }
    }
    void diagnostics(const std::string& text) override { owner_.json_->diagnostics(text); }
    void note(const std::string& text) override { owner_.json_->note(text); }
    void warning(const std::string& text) override { owner_.json_->warning(text); }
    void fault(const std::string& where, const std::string& message) override {
        owner_.json_->fault(where, message);
        std::lock_guard<std::mutex> hold(owner_.lock_);
        ++owner_.faults_;
        owner_.problems_.push_back(where + ": " + message);
    }
    void show_panels(const panel_model& panels, const std::string&) override {
        std::map<std::string, panel_looks> looks;
        for (const panel& p : panels.panels()) {
            if (!looks.count(p.file)) looks[p.file] = read_panel_looks(p.file);
        }
        std::lock_guard<std::mutex> hold(owner_.lock_);
        owner_.panels_ = panels;
        owner_.looks_ = std::move(looks);
    }
    // The child sends the devices last after every step: the step is done.
    void show_devices(const device_model& devices) override {
        // A show step begun here closes the step's report object.
        step marker;
        marker.kind = step_kind::show_devices;
        owner_.json_->begin_step(marker);
        owner_.take_reports();
        {
            std::lock_guard<std::mutex> hold(owner_.lock_);
            owner_.devices_ = devices;
            ++owner_.acks_;
            if (reader_ && reader_->ended()) owner_.ending_ = true;
        }
        owner_.changed_.notify_all();
    }

private:
    session_backend& owner_;
    const wire_reader*& reader_;
    delivery::call_kind last_call_ = delivery::notification;
};

void session_backend::take_reports() {
    std::string text = lines_.str();
    size_t at = 0;
    std::vector<json> reports;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        json object = json::parse(text.substr(at, end - at), nullptr, false);
        if (object.is_discarded() || !object.is_object()) continue;
        if (object.value("type", "") == "show") continue;
        reports.push_back(std::move(object));
    }
    lines_.str(text.substr(at));
    lines_.seekp(0, std::ios::end);
    if (reports.empty()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const json& r : reports) collected_.push_back(r);
    }
    if (sink_) {
        for (const json& r : reports) sink_(r);
    }
}

bool session_backend::launch(std::string& error) {
    int requests[2], stream[2];
    if (pipe2(requests, O_CLOEXEC) != 0) {
        error = "cannot make a pipe to a session child";
        return false;
    }
    if (pipe2(stream, O_CLOEXEC) != 0) {
        ::close(requests[0]);
        ::close(requests[1]);
        error = "cannot make a pipe from a session child";
        return false;
    }
    const std::string number = std::to_string(session_);
    std::vector<std::string> args = {"vorn-host", "serve", "--session-child", number, "--panels", config_.panels,
                                     "--", config_.module};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* program = config_.program.c_str();

    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: this process
        // has the server's threads' memory but not the threads.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);  // the server blocks its signals for one thread
        int in = fcntl(requests[0], F_DUPFD, 10);
        int out = fcntl(stream[1], F_DUPFD, 10);
        if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0) _exit(127);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        close_range(5, ~0U, 0);  // the listening socket and every connection stay here
        execv(program, argv.data());
        _exit(127);
    }
    ::close(requests[0]);
    ::close(stream[1]);
    if (pid < 0) {
        ::close(requests[1]);
        ::close(stream[0]);
        error = "cannot start a session child";
        return false;
    }
    setpgid(pid, pid);
    child_ = pid;
    requests_ = requests[1];
    stream_ = stream[0];
    return true;
}

action_outcome session_backend::start() {
    stop();
    std::lock_guard<std::mutex> one(acting_);
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++session_;
        status_ = "running";
        error_.clear();
        signal_name_.clear();
        stop_reason_.clear();
        script_ = false;
        finished_ = false;
        ending_ = false;
        timing_out_ = false;
        panels_.clear();
        looks_.clear();
        devices_ = device_model();
        ledger_.clear();
        collected_.clear();
        faults_ = 0;
        problems_.clear();
        line_ = 0;
    }
    lines_.str("");
    json_.reset(new json_report(lines_));
    std::string error;
    if (!launch(error)) {
        std::lock_guard<std::mutex> hold(lock_);
        status_ = "stopped";
        stop_reason_ = "cannot load";
        error_ = error;
        finished_ = true;
        action_outcome refused;
        refused.error = error;
        return refused;
    }
    reader_ = std::thread([this] { read_stream(); });
    action_outcome created = play("create");
    std::lock_guard<std::mutex> hold(lock_);
    if (status_ == "stopped" && !created.played) created.error = error_;
    return created;
}

action_outcome session_backend::act(const action& a) {
    action_outcome refused;
    std::string line;
    if (!scenario_line(a, line, refused.error)) return refused;
    if (line.empty()) {
        refused.error = "restart starts a new session";
        return refused;
    }
    step s;
    std::string why;
    parse_scenario_line(line, 1, s, why);
    std::lock_guard<std::mutex> one(acting_);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (status_ != "running") {
            refused.error = "the session has ended (" + status_ + (error_.empty() ? "" : ": " + error_) +
                            "); start it again";
            return refused;
        }
        if (s.kind == step_kind::create && script_) {
            refused.error = "a script exists: delete it first";
            return refused;
        }
        if (is_event(s.kind) && s.kind != step_kind::create && !script_) {
            refused.error = "there is no script: create it again first";
            return refused;
        }
    }
    return play(line);
}

// Sends one line and waits until the child has played it, or has ended.
action_outcome session_backend::play(const std::string& line) {
    action_outcome outcome;
    uint64_t acks = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        collected_.clear();
        acks = acks_;
        ++line_;
    }
    if (!write_all(requests_, line + "\n")) {
        // The child is gone; the reader reports how.
    }
    std::unique_lock<std::mutex> hold(lock_);
    const bool limited = config_.timeout > 0;
    const auto limit = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(config_.timeout));
    uint64_t progress = progress_;
    auto deadline = clock::now() + limit;
    while (true) {
        if (finished_ || (acks_ > acks && !ending_)) break;
        if (!limited || timing_out_) {
            changed_.wait(hold);
            continue;
        }
        if (changed_.wait_until(hold, deadline) == std::cv_status::timeout) {
            if (progress_ != progress) {
                progress = progress_;
                deadline = clock::now() + limit;
                continue;
            }
            timing_out_ = true;
            kill(-child_, SIGKILL);
        }
    }
    outcome.played = true;
    outcome.step.line = line;
    outcome.step.reports = collected_;
    return outcome;
}

void session_backend::read_stream() {
    const wire_reader* reading = nullptr;
    listener to(*this, reading);
    wire_reader reader(to);
    reading = &reader;
    char block[1 << 16];
    bool damaged = false;
    // The child has ended when waitid sees it (without reaping it, so that
    // its process group cannot be reused before it is ended too).
    auto child_ended = [this](bool wait) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int flags = WEXITED | WNOWAIT | (wait ? 0 : WNOHANG);
        while (waitid(P_PID, static_cast<id_t>(child_), &info, flags) < 0) {
            if (errno != EINTR) return true;
        }
        return info.si_pid == child_;
    };
    bool group_ended = false;
    clock::time_point ended_at;
    auto next_look = clock::now();
    while (true) {
        // A child that died while something it started holds the stream
        // open: end its group, and the stream ends; something that left the
        // group is not read for longer than a moment.
        if (clock::now() >= next_look) {
            next_look = clock::now() + std::chrono::milliseconds(500);
            if (!group_ended && child_ended(false)) {
                kill(-child_, SIGKILL);
                group_ended = true;
                ended_at = clock::now();
            }
            if (group_ended && clock::now() - ended_at > std::chrono::seconds(2)) break;
        }
        pollfd p{stream_, POLLIN, 0};
        int ready = poll(&p, 1, 500);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        if (ready < 0) break;
        ssize_t got = ::read(stream_, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (!reader.feed(block, static_cast<size_t>(got))) {
            damaged = true;
            break;
        }
        std::lock_guard<std::mutex> hold(lock_);
        progress_ = reader.progress();
        changed_.notify_all();
    }
    ::close(stream_);
    stream_ = -1;
    // The child exits once its stream ends; one that does not is ended.
    const auto grace = clock::now() + std::chrono::seconds(2);
    while (!child_ended(false) && clock::now() < grace) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(-child_, SIGKILL);  // the child if it is still there, and whatever it started in its group
    child_ended(true);
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    if (damaged) {
        std::lock_guard<std::mutex> hold(lock_);
        error_ = "the child's report stream was damaged";
    }
    finish_session(reader, status);
}

void session_backend::finish_session(const wire_reader& reader, int status) {
    session_summary summary;
    std::string state;
    {
        std::lock_guard<std::mutex> hold(lock_);
        summary.file = "session " + std::to_string(session_);
        summary.faults = faults_;
        summary.problems = problems_;
        const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const std::string during = reader.last_call().empty() ? std::string(" before the first call into the component")
                                   : reader.in_call()         ? " during " + reader.last_call()
                                                              : " after " + reader.last_call() + " returned";
        if (reader.load_failed()) {
            state = "stopped";
            stop_reason_ = reader.load_status() == module::no_factory ? "no factory" : "cannot load";
            error_ = reader.load_error();
        } else if (timing_out_) {
            state = "timed out";
            summary.outcome = session_summary::timed_out;
            summary.error = reader.in_call() ? "no return within " + seconds_text(config_.timeout) + " from " + reader.last_call()
                                             : "no progress for " + seconds_text(config_.timeout) + during;
        } else if (clean && reader.ended()) {
            summary = reader.summary();
            summary.file = "session " + std::to_string(session_);
            const bool stopped = summary.outcome == session_summary::null_script ||
                                 summary.outcome == session_summary::bad_input;
            state = stopped ? "stopped" : "ended";
            if (summary.outcome == session_summary::null_script) stop_reason_ = "null script";
            if (summary.outcome == session_summary::bad_input) stop_reason_ = "bad input";
        } else {
            state = "crashed";
            summary.outcome = session_summary::crashed;
            std::string how;
            if (WIFSIGNALED(status)) {
                summary.signal = WTERMSIG(status);
                signal_name_ = signal_name(summary.signal);
                how = "with " + signal_name_ + " (signal " + std::to_string(summary.signal) + ")";
            } else if (WIFEXITED(status)) {
                how = "with exit status " + std::to_string(WEXITSTATUS(status));
            }
            summary.error = reader.ended() ? "the process ended " + how + " after the session, while the module was unloaded"
                                           : "the process ended " + how + during;
            if (!error_.empty()) summary.error += " (" + error_ + ")";
        }
        if (!summary.error.empty() && error_.empty()) error_ = summary.error;
        if (state != "ended" && !summary.error.empty()) error_ = summary.error;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        status_ = state;
        script_ = false;
    }
    if (!reader.load_failed()) {
        if (!reader.began()) json_->begin(summary.file, session_config());
        json_->end(summary);
        take_reports();
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        finished_ = true;
    }
    changed_.notify_all();
}

void session_backend::stop() {
    std::lock_guard<std::mutex> one(acting_);
    if (child_ < 0) return;
    bool alive = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        alive = status_ == "running" && script_;
    }
    if (alive) play("delete");
    ::close(requests_);  // the end of its input: the child ends its session
    requests_ = -1;
    {
        std::unique_lock<std::mutex> hold(lock_);
        const double wait = (config_.timeout > 0 ? config_.timeout : 10) + 2;
        if (!changed_.wait_for(hold, std::chrono::duration<double>(wait), [&] { return finished_; })) {
            kill(-child_, SIGKILL);
        }
    }
    if (reader_.joinable()) reader_.join();
    child_ = -1;
}

json session_backend::snapshot() {
    std::lock_guard<std::mutex> hold(lock_);
    json panels = json::array();
    for (const panel& p : panels_.panels()) {
        json controls = json::array();
        for (const control& c : p.controls) {
            json properties = json::array();
            for (const auto& property : c.properties) {
                properties.push_back(json{{"name", property.first}, {"value", property.second}});
            }
            controls.push_back(json{{"id", c.id}, {"enabled", c.enabled}, {"properties", properties}});
        }
        json looks = json::array();
        json problems = json::array();
        auto found = looks_.find(p.file);
        if (found != looks_.end()) {
            for (const state_look& l : found->second.looks) {
                looks.push_back(json{{"state", l.state}, {"colour", l.colour}, {"label", l.label}});
            }
            for (const std::string& problem : found->second.problems) problems.push_back(problem);
        }
        panels.push_back(json{{"id", p.id},
                              {"file", p.file},
                              {"title", p.title},
                              {"controls", controls},
                              {"looks", looks},
                              {"look_problems", problems}});
    }
    json instances = json::array();
    for (const auto& i : devices_.instances()) {
        instances.push_back(json{{"name", i.first},
                                 {"device", i.second.device},
                                 {"second", i.second.second ? json(*i.second.second) : json(nullptr)}});
    }
    json slots = json::array();
    for (const auto& s : devices_.slots()) {
        slots.push_back(json{{"device", s.first.first},
                             {"index", s.first.second},
                             {"value", s.second},
                             {"registered", devices_.registered(s.first.first, s.first.second)}});
    }
    json ranges = json::array();
    for (const auto& r : devices_.registrations()) {
        for (const auto& one : r.second) ranges.push_back(json{{"device", r.first}, {"first", one.first}, {"last", one.second}});
    }
    json ledger = json::array();
    for (const open_reply& r : ledger_) ledger.push_back(json{{"reply", r.reply}, {"command", r.command}, {"line", r.line}});
    return json{{"session",
                 {{"number", session_},
                  {"status", status_},
                  {"error", error_},
                  {"signal_name", signal_name_},
                  {"stop_reason", stop_reason_},
                  {"script", script_}}},
                {"panels", panels},
                {"devices", {{"instances", instances}, {"slots", slots}, {"registrations", ranges}}},
                {"ledger", ledger}};
}

scenario_header session_backend::header() {
    std::lock_guard<std::mutex> hold(lock_);
    scenario_header h;
    h.module = config_.module;
    h.panels = config_.panels;
    h.session = session_;
    if (status_ == "crashed" || status_ == "timed out" || status_ == "stopped") h.ended = status_ + ": " + error_;
    return h;
}

}  // namespace

std::unique_ptr<panel_backend> make_session_backend(const session_backend_config& config) {
    return std::unique_ptr<panel_backend>(new session_backend(config));
}

}  // namespace vorn_host::serve
