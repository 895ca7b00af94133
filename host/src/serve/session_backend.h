// The live panel's backend on vorn-host's session: the server holds the
// session itself (built by session_setup, on the relay endpoint, so the
// component runs alone in its relay child and nothing it sends is trusted).
// Every start, action and stop runs on the backend's own session thread, one
// at a time; the event stream is observed there and turned into the JSON
// report objects (reports/json_report.h) and the state the page shows (the
// session's panels, devices and outstanding replies). A component that
// crashes or hangs ends its relay child only: the session is then "crashed"
// or "timed out" and can be started again.
#pragma once

#include <memory>
#include <string>

#include "serve/panel_backend.h"
#include "session/check.h"
#include "session/session_setup.h"

namespace vorn_host::serve {

struct session_backend_config {
    // How each session reaches the module, as the command line's runs do
    // (session_setup.h): the module's path as given, its time limits, and
    // whether it is a Windows DLL (played by vorn-relay.exe, under wine on
    // Linux). Always isolated.
    module_access access;
    std::string panels;  // the panel directory handed to the factory
    const check_kind* promise = nullptr;  // a registered check besides the ledger (check.h); null: none
};

std::unique_ptr<panel_backend> make_session_backend(const session_backend_config& config);

}  // namespace vorn_host::serve
