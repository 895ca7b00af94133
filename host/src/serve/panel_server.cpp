/*
 * Serves the live panel over HTTP: it sends the page and its assets, turns posted actions into
 * backend calls, and streams reports and states through the hub. bind comes before serve, since it
 * settles the port, builds the request guard from it and installs the routes. play_lock_ puts
 * session starts, actions and assertions one after another; record_lock_ goes with the played
 * steps and fault counts, build_lock_ with the module facts and scenario state. Reports arrive
 * through the sink set in the constructor, while state entries are published once a step or
 * session start is recorded.
 */
#include "serve/panel_server.h"

#include <chrono>
#include <ctime>
#include <thread>

#include <httplib.h>

#include "serve/web_assets.h"
#include "util/text_util.h"

namespace vorn_host::serve {

namespace {

using json = nlohmann::ordered_json;
using clock = std::chrono::steady_clock;

constexpr size_t body_limit = 64 * 1024;
constexpr size_t stream_limit = 8;     // pages streaming at once
constexpr size_t spare_workers = 4;    // beyond the connection cap: those turned away get their 503 at once
constexpr size_t history_limit = 400;  // report objects a new page gets (the state is whole)

std::string html_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// An indent of -1 keeps the object on one line, which the event stream's data lines rely on, and
// the replace handler turns invalid UTF-8 into replacement characters where the default would
// throw.
std::string dump(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(dump(body), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& reason) {
    answer(res, status, json{{"ok", false}, {"error", reason}});
}

// A file name made of the module's name (letters, digits, . _ - kept) and the
// local time: lock-20270102-134501.scenario.
std::string download_name(const std::string& module) {
    std::string stem = module;
    const size_t dot = stem.rfind('.');
    // Cuts the last extension, so lock.so becomes lock, but a name whose only dot comes first,
    // such as .so, is kept whole.
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    std::string name;
    for (char c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        name += plain ? c : '_';
        if (name.size() >= 64) break;
    }
    if (name.empty()) name = "live-session";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char when[32] = "";
    if (localtime_r(&now, &local)) std::strftime(when, sizeof(when), "-%Y%m%d-%H%M%S", &local);
    return name + when + ".scenario";
}

// A field that is missing or not a string reads as empty, so callers need no check of their own.
std::string string_field(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

panel_server::panel_server(panel_backend& backend, server_config config)
    : backend_(backend), config_(std::move(config)), http_(new guarded_server(config_.limits)), token_(new_token()) {
    // The sink runs on the backend's thread, possibly while a request thread holds play_lock_
    // inside act or start. It must therefore never take play_lock_; the functions it calls here
    // take record_lock_ and build_lock_ but not that one.
    backend_.on_report([this](const json& report) {
        count_faults(report);
        hub_.publish(dump(report), false);
        // A session that ends by itself (a crash while idle) shows at once.
        if (report.value("type", "") == "verdict") publish_state();
    });
}

panel_server::~panel_server() { stop(); }

std::string panel_server::url() const {
    const listen_address& a = config_.address;
    // A wildcard is an address to listen on, not one to visit, so the link names the loopback
    // address; other IPv6 hosts need brackets to keep their colons apart from the port's.
    const bool wildcard = a.host == "0.0.0.0" || a.host == "::";
    const std::string host = wildcard ? "127.0.0.1" : a.ipv6 ? "[" + a.host + "]" : a.host;
    return "http://" + host + ":" + std::to_string(port_) + "/";
}

bool panel_server::bind(std::string& error) {
    http_->set_address_family(config_.address.ipv6 ? AF_INET6 : AF_INET);
    int port = config_.address.port;
    if (port == 0) {
        port = http_->bind_to_any_port(config_.address.host);
        if (port <= 0) {
            error = "cannot listen on " + config_.address.host + " (any port)";
            return false;
        }
    } else if (!http_->bind_to_port(config_.address.host, port)) {
        error = "cannot listen on " + config_.address.host + ":" + std::to_string(port) +
                " (in use, or not an address of this machine)";
        return false;
    }
    port_ = static_cast<uint16_t>(port);
    // Built after the port is known, because the accepted Host values depend on it, and before
    // serve, because the pre-routing handler uses guard_ without a null check.
    guard_.reset(new request_guard(accepted_hosts(config_.address, port_, config_.allow_hosts), token_));
    routes();
    return true;
}

// Adds the requests refused by the handlers here to the connections turned away and the reads cut
// off at a deadline below them.
size_t panel_server::refused() const { return refused_ + http_->turned_away() + http_->cut_off(); }

void panel_server::count_faults(const json& report) {
    if (!report.is_object() || string_field(report, "type") != "event") return;
    auto faults = report.find("faults");
    // Reports without a non-empty faults array leave the counters alone.
    if (faults == report.end() || !faults->is_array() || faults->empty()) return;
    std::lock_guard<std::mutex> hold(record_lock_);
    // The text is taken while the count is still zero, so later reports add to the number but keep
    // the first fault's description.
    if (faults_ == 0 && (*faults)[0].is_object()) {
        first_fault_ = string_field((*faults)[0], "where") + ": " + string_field((*faults)[0], "message");
        if (first_fault_.size() > 300) first_fault_ = first_fault_.substr(0, 300) + "...";
    }
    faults_ += faults->size();
}

json panel_server::state() {
    // The snapshot is taken before the locks, so a slow backend does not hold up threads that need
    // the record or the build facts.
    json state = backend_.snapshot();
    state["type"] = "state";
    std::lock_guard<std::mutex> hold(record_lock_);
    state["steps"] = record_.size();
    state["faults"] = json{{"count", faults_}, {"first", first_fault_}};
    state["call_limit"] = config_.call_limit;
    // Taken inside record_lock_. Code that needs both locks must keep this order, or two threads
    // could each wait for the other.
    std::lock_guard<std::mutex> facts(build_lock_);
    state["module"] = build_;
    state["module"]["watched"] = config_.watch;
    state["module"]["reloads"] = rebuilds_.load();
    state["scenario"] = stepped_;
    return state;
}

std::string panel_server::assertions() {
    // The lines are built from one snapshot, so panels, controls and slots describe the same
    // moment.
    const json shown = backend_.snapshot();
    std::string lines;
    auto add = [&](const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; };
    for (const json& panel : shown.value("panels", json::array())) {
        const std::string id = string_field(panel, "id");
        add("expect panel " + word_argument(id) + " shown");
        for (const json& control : panel.value("controls", json::array())) {
            std::string line = "expect control " + word_argument(id) + " " + word_argument(string_field(control, "id")) +
                               (control.value("enabled", false) ? " enabled" : " disabled");
            for (const json& p : control.value("properties", json::array())) {
                line += " " + word_argument(string_field(p, "name") + "=" + string_field(p, "value"));
            }
            add(line);
        }
    }
    for (const json& slot : shown.value("devices", json::object()).value("slots", json::array())) {
        // A slot without a string value has nothing to compare with and gets no line.
        if (!slot.value("value", json()).is_string()) continue;
        add("expect slot " + std::to_string(slot.value("device", 0)) + " " + std::to_string(slot.value("index", 0)) +
            " " + text_argument(string_field(slot, "value"), false));
    }
    return lines;
}

void panel_server::publish_state() { hub_.publish(dump(state()), true); }

// The caller holds play_lock_. A refused line sets error and returns false without touching
// events, the record or the action count; a played one is recorded and followed by a new state.
bool panel_server::play_line(const std::string& line, std::vector<event>& events, std::string& error) {
    action a;
    a.kind = action::line;
    a.text = line;
    // The busy and idle notes go out as ordinary numbered entries, not as states, so a page that
    // missed them gets them in order with the reports.
    hub_.publish(dump(json{{"type", "busy"}, {"step", line}, {"limit", config_.call_limit}}), false);
    action_outcome done = backend_.act(a);
    hub_.publish(dump(json{{"type", "idle"}}), false);
    if (!done.played) {
        error = done.error;
        return false;
    }
    events = done.step.events;
    {
        std::lock_guard<std::mutex> hold(record_lock_);
        record_.push_back(done.step);
    }
    ++actions_;
    publish_state();
    return true;
}

void panel_server::scenario_action(const action& a, httplib::Response& res) {
    // start_session takes play_lock_ itself and the mutex is not recursive, so this call has to
    // come before the lock below.
    if (a.kind == action::open_scenario) start_session();
    std::lock_guard<std::mutex> in_order(play_lock_);
    auto play = [this](const std::string& line, std::vector<event>& events, std::string& error) {
        return play_line(line, events, error);
    };
    auto shown = [this] { return backend_.snapshot(); };
    std::string error;
    bool ok = true;
    if (a.kind == action::open_scenario) {
        std::vector<event> created;
        {
            std::lock_guard<std::mutex> hold(record_lock_);
            // start_session records the creation as the first step, so its events are what the
            // scenario begins from; they stay empty when the creation was refused.
            if (!record_.empty()) created = record_.front().events;
        }
        ok = stepper_.open(a.name, a.text, created, backend_.header().panels, error);
    } else if (!stepper_.opened()) {
        ok = false;
        // ok turns false just when a scenario could not be opened or none is open. step and run
        // leave it true, and the answer carries the stepper's state.
        error = "no scenario is open";
    } else if (a.kind == action::step_scenario) {
        stepper_.step(play, shown);
    } else {
        stepper_.run(play, shown, a.lines);
    }
    {
        std::lock_guard<std::mutex> hold(build_lock_);
        stepped_ = stepper_.opened() ? stepper_.state() : json();
    }
    publish_state();
    if (!ok) {
        // 400 is for scenario text that could not be opened, 409 for a step or run that does not
        // fit the present state.
        refuse(res, a.kind == action::open_scenario ? 400 : 409, error);
        return;
    }
    answer(res, 200, json{{"ok", true}, {"line", ""}, {"scenario", stepped_}});
}

void panel_server::start_session() {
    if (!config_.module_path.empty()) {
        // The file is read before any lock is taken, so other requests are not held up by the
        // disk.
        nlohmann::ordered_json facts = build_facts(config_.module_path);
        std::lock_guard<std::mutex> hold(build_lock_);
        build_ = facts;
    }
    // Held until the new state is published, so no action or assertion can fall between the old
    // session and the new one.
    std::lock_guard<std::mutex> in_order(play_lock_);
    {
        // A new session: an opened scenario is stepped from its start again (open) or closed.
        stepper_.close();
        std::lock_guard<std::mutex> hold(build_lock_);
        stepped_ = json();
    }
    action_outcome created = backend_.start();
    ++sessions_;
    {
        std::lock_guard<std::mutex> hold(record_lock_);
        record_.clear();
        faults_ = 0;
        first_fault_.clear();
        // A played creation becomes the first entry of the cleared record; after a refused one the
        // record stays empty.
        if (created.played) record_.push_back(created.step);
    }
    publish_state();
}

bool panel_server::serve() {
    if (stopping_) return true;
    if (config_.watch && !config_.module_path.empty()) {
        // A rebuilt module: a new session on the new file, as Start again.
        watch_.start(config_.module_path, [this] {
            // stop sets the flag before it joins the watch, so a change noticed in between starts
            // no further session.
            if (stopping_) return;
            ++rebuilds_;
            hub_.publish(dump(json{{"type", "note"}, {"note", "the module file changed: a new session on it"}}), false);
            start_session();
        });
    }
    // A listener that fails because stop was called is a normal end, so that case also returns
    // true.
    return http_->listen_after_bind() || stopping_;
}

void panel_server::stop() {
    // The exchange lets one caller through; a later call, such as the destructor's, returns at
    // once. The watch is joined first so that it starts no session during the shutdown, then the
    // hub is closed so that open streams can send their last word, and the listener ends last.
    if (stopping_.exchange(true)) return;
    watch_.stop();
    hub_.close();
    http_->stop();
}

void panel_server::routes() {
    httplib::Server& s = *http_;
    const size_t workers = config_.limits.max_connections + spare_workers;
    // With the default cap of 32 connections this makes 36 workers, which leaves threads to answer
    // those over the cap while 32 are being served.
    s.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    s.set_payload_max_length(body_limit);
    s.set_read_timeout(5, 0);
    s.set_keep_alive_max_count(100);
    s.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    });

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        request_facts facts;
        facts.method = req.method;
        facts.path = req.path;
        facts.host = req.get_header_value("Host");
        facts.has_origin = req.has_header("Origin");
        facts.origin = req.get_header_value("Origin");
        facts.sec_fetch_site = req.get_header_value("Sec-Fetch-Site");
        facts.content_type = req.get_header_value("Content-Type");
        facts.token = req.get_header_value("X-Vorn-Token");
        const bool write = req.method == "POST";
        bool within = true;
        {
            std::lock_guard<std::mutex> hold(limits_lock_);
            const auto now = clock::now();
            // A POST needs a token from both buckets, other methods from the general one. When
            // that one is empty, the short circuit leaves the write bucket untouched.
            within = all_.take(now) && (!write || writes_.take(now));
        }
        if (!within) {
            ++refused_;
            res.set_header("Retry-After", "1");
            refuse(res, 429, "too many requests: slow down");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The headers are in: the body has its own deadline from here.
        if (served_connection* c = current_connection()) c->headers_read(config_.limits.body_seconds);
        const guard_verdict verdict = guard_->check(facts);
        // Status 0 means the guard lets the request through; another value is sent as the HTTP
        // status with its reason.
        if (verdict.status != 0) {
            ++refused_;
            refuse(res, verdict.status, verdict.reason);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto page = [this](const httplib::Request&, httplib::Response& res) {
        const web_asset* index = find_web_asset("/index.html");
        if (!index) {
            refuse(res, 500, "the page is not built in");
            return;
        }
        std::string html(reinterpret_cast<const char*>(index->data), index->size);
        html = replace_all(html, "{{token}}", token_);
        // Filled in after the token, so a module name that itself holds the token's placeholder is
        // shown as it stands.
        html = replace_all(html, "{{module}}", html_escaped(config_.module_name));
        res.set_content(html, index->content_type);
    };
    s.Get("/", page);
    s.Get("/index.html", page);
    // The pattern has to match the whole path and takes one segment of lowercase letters and
    // underscores before the extension, so /panel.js gets here but /lib/panel.js does not.
    s.Get(R"(/([a-z_]+\.(js|css|svg)))", [](const httplib::Request& req, httplib::Response& res) {
        const web_asset* asset = find_web_asset(req.path);
        if (!asset) {
            refuse(res, 404, "no such file");
            return;
        }
        res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->content_type);
    });

    s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        answer(res, 200, state());
    });

    s.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
        // The slot claimed here is given back by the provider's release callback at the end of
        // this handler, so a return before the provider is set must come before the claim or
        // release the slot itself.
        if (!hub_.claim_stream(stream_limit)) {
            ++refused_;
            res.set_header("Retry-After", "1");
            refuse(res, 503, "too many pages are open");
            return;
        }
        uint64_t after = 0;
        std::string last = req.get_header_value("Last-Event-ID");
        if (last.empty() && req.has_param("after")) last = req.get_param_value("after");
        // At most 19 digits are accepted: 9999999999999999999 still fits in 64 bits, so stoull
        // cannot overflow. Other input leaves after at 0, and the page is treated as new.
        if (!last.empty() && last.size() < 20 && last.find_first_not_of("0123456789") == std::string::npos) {
            after = std::stoull(last);
        }
        // The stream has no deadline; a page that closes frees its slot at once.
        served_connection* connection = current_connection();
        if (connection) connection->unlimited();
        // The provider is called again and again for one response, so its position and last write
        // time live in shared objects that outlast a single call.
        auto quiet_since = std::make_shared<clock::time_point>(clock::now());
        auto seen = std::make_shared<uint64_t>(after);
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, seen, quiet_since, connection](size_t, httplib::DataSink& sink) {
                if (connection && connection->peer_gone()) return false;
                std::vector<hub_entry> entries;
                size_t skipped = 0;
                // A wait of 250 ms brings control back about four times a second, which is how
                // soon a closed page is noticed on a quiet stream.
                const bool open = hub_.next(*seen, entries, clock::now() + std::chrono::milliseconds(250),
                                            history_limit, skipped);
                std::string out;
                // Asks the browser to reconnect after 1000 ms; sent while the hub has nothing yet
                // for a new page.
                if (*seen == 0 && entries.empty()) out = "retry: 1000\n\n";
                if (skipped) out += "data: " + dump(json{{"type", "history"}, {"skipped", skipped}}) + "\n\n";
                for (const hub_entry& e : entries) {
                    out += "id: " + std::to_string(e.id) + "\ndata: " + e.text + "\n\n";
                    // A new page gets the newest state last, though its id may be lower: with
                    // reports 7 and 9 and state 8, the ids come as 7, 9, 8. Keeping the highest
                    // leaves seen at 9; plain assignment would send 9 again.
                    if (e.id > *seen) *seen = e.id;
                }
                // A line that starts with a colon is a comment to the browser's event parser;
                // sending one after 15 quiet seconds keeps the connection in use.
                if (out.empty() && clock::now() - *quiet_since > std::chrono::seconds(15)) out = ": still here\n\n";
                if (!open) {
                    // The server ends: what is left, then its last word.
                    out += "data: " + dump(json{{"type", "bye"}}) + "\n\n";
                    if (!sink.write(out.data(), out.size())) return false;
                    sink.done();
                    return true;
                }
                // True with nothing written asks httplib to call the provider again, while false
                // would end the stream.
                if (out.empty()) return true;
                *quiet_since = clock::now();
                return sink.write(out.data(), out.size());
            },
            [this](bool) { hub_.release_stream(); });
    });

    s.Post("/api/action", [this](const httplib::Request& req, httplib::Response& res) {
        // With exceptions off, bad JSON gives a discarded value, which is tested below.
        const json body = json::parse(req.body, nullptr, false);
        action a;
        std::string error;
        if (body.is_discarded()) {
            refuse(res, 400, "the body is not JSON");
            return;
        }
        if (!action_from_json(body, a, error)) {
            refuse(res, 400, error);
            return;
        }
        if (a.kind == action::open_scenario || a.kind == action::step_scenario || a.kind == action::run_scenario) {
            scenario_action(a, res);
            return;
        }
        if (a.kind == action::assert_state) {
            // Keeps other actions from changing the session between the status check and the
            // snapshot that assertions takes.
            std::lock_guard<std::mutex> in_order(play_lock_);
            if (backend_.snapshot()["session"].value("status", "") != "running") {
                refuse(res, 409, "the session has ended: nothing to assert");
                return;
            }
            // Nothing is played here: the step carries its expect lines and no events, and exists
            // for the saved scenario.
            played_step step;
            step.line = assertions();
            if (step.line.empty()) {
                refuse(res, 409, "nothing is shown to assert");
                return;
            }
            {
                std::lock_guard<std::mutex> hold(record_lock_);
                record_.push_back(step);
            }
            ++actions_;
            publish_state();
            answer(res, 200, json{{"ok", true}, {"line", step.line}});
            return;
        }
        if (a.kind == action::restart) {
            start_session();
            ++actions_;
            answer(res, 200, json{{"ok", true}, {"line", "create"}, {"session", sessions_.load()}});
            return;
        }
        action_outcome done;
        {
            // One lock spans the busy note, the action, the idle note and the record, so steps are
            // recorded in the order they were played.
            std::lock_guard<std::mutex> in_order(play_lock_);
            std::string line, ignored;
            // The line is wanted for the busy note alone, so its error text is dropped; whether
            // the action is refused is decided by act.
            scenario_line(a, line, ignored);
            // The page shows the call while it runs, with the limit it has.
            hub_.publish(dump(json{{"type", "busy"}, {"step", line}, {"limit", config_.call_limit}}), false);
            done = backend_.act(a);
            hub_.publish(dump(json{{"type", "idle"}}), false);
            if (done.played) {
                std::lock_guard<std::mutex> hold(record_lock_);
                record_.push_back(done.step);
            }
        }
        if (!done.played) {
            refuse(res, 409, done.error);
            return;
        }
        ++actions_;
        publish_state();
        answer(res, 200, json{{"ok", true}, {"line", done.step.line}, {"reports", done.step.reports}});
    });

    s.Get("/api/scenario", [this](const httplib::Request& req, httplib::Response& res) {
        scenario_header header = backend_.header();
        // Final assertions are added when asked for with assert=1, and just for a session whose
        // header names no end.
        const bool final_state = req.get_param_value("assert") == "1" && header.ended.empty();
        const std::string seen = final_state ? assertions() : std::string();
        std::string text;
        {
            std::lock_guard<std::mutex> hold(record_lock_);
            if (faults_ > 0) {
                const std::string faults = std::to_string(faults_) + (faults_ == 1 ? " fault" : " faults") +
                                           " (the first: " + first_fault_ + ")";
                // An ended text of "timed out" with two faults becomes "timed out; it had 2 faults
                // (the first: ...)"; without one the text starts at "had".
                header.ended = header.ended.empty() ? "had " + faults : header.ended + "; it had " + faults;
            }
            // A copy, so the closing assertions appear in this download but do not enter the
            // session's record.
            std::vector<played_step> steps = record_;
            if (!seen.empty()) {
                played_step final_state;
                final_state.line = seen;
                steps.push_back(final_state);
            }
            text = write_scenario(header, steps);
        }
        res.set_header("Content-Disposition", "attachment; filename=\"" + download_name(config_.module_name) + "\"");
        res.set_content(text, "text/plain; charset=utf-8");
    });
}

}  // namespace vorn_host::serve
