// The one preflight every command holds a module to before it plays it (the
// command line's runs and the prompt, and vorn-host serve): the module file
// read and checked, nothing of it run (module_check.h); then the module
// loaded, in this process or once in a child of its own. What comes out is
// the module's facts, how runs reach it, the check it is held to and the
// warnings it earns, or the stop that ends the command before anything plays.
// The words are the commands' own (without their "vorn-host: "); each front
// end prints them and picks its exit code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "boundary/loader.h"
#include "checks/module_check.h"
#include "session/check.h"
#include "session/events.h"
#include "session/session_setup.h"

namespace vorn_host {

struct preflight_request {
    std::string module;             // the module file, as given
    bool isolated = true;           // each session's module alone in a child process
    double timeout = 10;            // seconds one call may take (0: no limit)
    double load_timeout = 120;      // seconds the start may take (0: no limit)
    std::string promise = "auto";   // a registered check's name, "none", or "auto": the module's facts choose
};

// Why the module must not play.
struct preflight_stop {
    enum kind_t {
        none,
        refused,      // the file is no module that may be read
        gnu_abi,      // a DLL built with the GNU ABI
        no_factory,   // the factory is not exported (by the file, or as the loader found it)
        cannot_load,  // the loader could not load it
        load_failed,  // its child crashed, hung or did not start while loading it (outcome says which)
    } kind = none;
    bool loading = false;  // the stop came from loading the module, not from reading its file
    session_summary::outcome_kind outcome = session_summary::crashed;  // load_failed
    std::string why;       // the stop's line
};

struct module_preflight {
    module_facts facts;
    module_checks checks;
    module_access access;                 // windows_module set by the file's format
    const check_kind* promise = nullptr;  // the check the module is held to besides the ledger
    std::vector<std::string> warnings;    // damage, exports besides the factory, the C++ runtime it imports
    preflight_stop stop;
    std::shared_ptr<module> loaded;       // in this process: the module, loaded, for the run's life
};

// Reads and checks the module file, before any of its code runs.
module_preflight inspect_for_play(const preflight_request& request);

// Loads the module: in this process (access.isolated false; kept in loaded),
// or once in a child of its own to see that it loads before anything plays.
// False with stop set when it does not. in_process_advice: what the line
// refusing a Windows DLL in this process adds, e.g. " (leave out
// --in-process)".
bool load_for_play(module_preflight& pre, const std::string& in_process_advice);

}  // namespace vorn_host
