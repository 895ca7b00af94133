// The live panel's HTTP server: the page, its API and the live stream, for
// one backend.
//
//   GET  /                 the page (its token inside)
//   GET  /app.js, /style.css
//   GET  /api/state        the state now (panel_backend::snapshot, "type":"state")
//   GET  /api/events       server-sent events: every report object and every new
//                          state, each with an id (Last-Event-ID or ?after=N
//                          resumes; a new page gets the newest reports only);
//                          "busy"/"idle" objects around each call; "bye" when
//                          the server ends
//   POST /api/action       one action (actions.h) as JSON; answers
//                          {"ok":true,"line":...} or {"ok":false,"error":...};
//                          {"do":"assert"} adds expect lines for what the page
//                          shows now
//   GET  /api/scenario     what was done in this session, as a scenario file
//                          (?assert=1: with expect lines for the state now),
//                          named after the module and the time
//
// Every request passes the request guard (request_guard.h) and the rate
// limits first; bodies are at most 64 KiB; connections are capped and each
// request has header and body deadlines (guarded_server.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serve/event_hub.h"
#include "serve/guarded_server.h"
#include "serve/module_watch.h"
#include "serve/panel_backend.h"
#include "serve/request_guard.h"
#include "serve/scenario_stepper.h"

namespace vorn_host::serve {

struct server_config {
    listen_address address;
    std::vector<std::string> allow_hosts;  // further Host names (--allow-host)
    std::string module_name;               // shown in the page's title
    double call_limit = 0;                 // the longest one call may take (--timeout), shown while one runs
    connection_limits limits;
    std::string module_path;               // the module file, whose build the page shows
    bool watch = false;                    // --watch: a new session when the module file changes
};

class panel_server {
public:
    // backend: borrowed; must outlive the server.
    panel_server(panel_backend& backend, server_config config);
    ~panel_server();
    panel_server(const panel_server&) = delete;
    panel_server& operator=(const panel_server&) = delete;

    // Binds the listening socket; false with a message.
    bool bind(std::string& error);
    uint16_t port() const { return port_; }
    // The address to open, as http://host:port/.
    std::string url() const;

    // Starts a new session (ending the one before); its creation is the
    // first step of the session's scenario.
    void start_session();
    // Serves until stop(). Returns false when the server could not serve.
    bool serve();
    // Ends serve() (any thread; idempotent).
    void stop();

    // For the closing line.
    size_t actions() const { return actions_; }
    size_t refused() const;
    int sessions() const { return sessions_; }

private:
    void routes();
    // The backend's snapshot as a "state" object.
    nlohmann::ordered_json state();
    void publish_state();
    // expect lines for the panels and slots the session shows now.
    std::string assertions();
    // One line played for the opened scenario (under play_lock_).
    bool play_line(const std::string& line, std::vector<event>& events, std::string& error);
    // The opened scenario's actions: open, step, run.
    void scenario_action(const action& a, httplib::Response& res);
    // This session's faults, as the page's header and the saved file's say.
    void count_faults(const nlohmann::ordered_json& report);

    panel_backend& backend_;
    server_config config_;
    std::unique_ptr<guarded_server> http_;
    std::unique_ptr<request_guard> guard_;
    event_hub hub_;
    std::string token_;
    uint16_t port_ = 0;

    std::mutex play_lock_;   // held from an action's start to its record: the record keeps the order played
    std::mutex record_lock_;
    std::vector<played_step> record_;  // this session's steps
    size_t faults_ = 0;                 // this session's faults (under record_lock_)
    std::string first_fault_;

    std::mutex limits_lock_;
    rate_limit all_{400, 200};
    rate_limit writes_{100, 50};

    std::atomic<size_t> actions_{0};
    std::atomic<size_t> refused_{0};
    std::atomic<int> sessions_{0};
    std::atomic<bool> stopping_{false};

    scenario_stepper stepper_;        // under play_lock_
    nlohmann::ordered_json stepped_;  // its state, for the page (under build_lock_)

    std::mutex build_lock_;
    nlohmann::ordered_json build_;  // the module file the session runs (module_watch.h)
    std::atomic<int> rebuilds_{0};
    module_watch watch_;  // last: its thread uses the rest
};

}  // namespace vorn_host::serve
