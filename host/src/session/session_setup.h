// One place builds a session for scenario, random and prompt runs: the
// endpoint its module is reached through (alone in a child process behind
// the relay, or in this process), the checks it is held to, and the session.
#pragma once

#include <memory>
#include <string>

#include "boundary/endpoint.h"
#include "session/check.h"
#include "session/events.h"
#include "session/session.h"
#include "vorn_factory.h"

namespace vorn_host {

struct scenario_checks {
    const check_kind* promise = nullptr;  // a registered check to hold the component to (check.h); null: none
};

// How runs reach the module.
struct module_access {
    std::string module;                 // the module file
    bool isolated = true;               // each session's module alone in a child process
    double timeout = 10;                // seconds of the component's own time one call may take (0: no limit)
    double load_timeout = 120;          // seconds the start may take: the relay (and wine) started, the module loaded (0: no limit)
    // Seconds of wall-clock time a session may take from its module loaded,
    // the host's own work included (0: no limit; isolated sessions only).
    double scenario_timeout = 0;
    vorn_factory_fn factory = nullptr;  // in this process: the loaded module's factory
    // A Windows (PE) module: played by the Windows relay, vorn-relay.exe,
    // over a stream channel; on Linux under wine. Found beside vorn-host, or
    // where VORN_RELAY_EXE says; wine is found on PATH, or where VORN_WINE
    // says.
    bool windows_module = false;
};

class session_setup {
public:
    // out: borrowed for the session's life.
    session_setup(const module_access& access, const session_config& config, const scenario_checks& checks,
                  event_observer& out);
    ~session_setup();
    session_setup(const session_setup&) = delete;
    session_setup& operator=(const session_setup&) = delete;

    session& run() { return *session_; }

private:
    std::unique_ptr<endpoint> endpoint_;
    std::unique_ptr<session> session_;
};

// Whether the module loads in a child of its own, before any run: load_status
// is a module::status when it did not load, failure set when the child
// crashed or hung meanwhile; error says why.
struct load_check {
    int load_status = 0;
    endpoint_failure failure;
    std::string error;
};
load_check check_loading(const module_access& access);

}  // namespace vorn_host
