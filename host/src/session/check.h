// Checks: promises beyond the boundary's rules that a session holds a
// component to, and the registry they enter themselves in.
//
// A check reads the session's event stream and answers each event with the
// promises it broke (none, mostly); the session reports each as a fault at
// its current position, so a broken promise reaches every report through the
// stream like any other fault. A check knows nothing of the session.
//
// A check registers itself with a static check_registration in its own
// source file; `--promise NAME` picks it by name, and a module whose version
// facts give its InternalName picks it by default.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session/events.h"

namespace vorn_host {

// A promise the component broke: its kind and the message reporting it.
struct broken_promise {
    fault_id id = fault_id::broken_promise;
    std::string message;
};

class check {
public:
    virtual ~check() = default;
    // Every event of the session, in order. Returns what the component broke
    // with it, one each.
    virtual std::vector<broken_promise> on(const event& e) = 0;
};

struct check_kind {
    const char* name;           // "--promise NAME", and "NAME promise kept" in the result line
    const char* internal_name;  // the InternalName version fact that picks it by default
    std::unique_ptr<check> (*make)();  // a new check for one session, owned by it
};

// Registers kind (borrowed: a static object of the check's own file).
class check_registration {
public:
    explicit check_registration(const check_kind& kind);
};

// The kinds these return are the static objects registered: they live as
// long as the program and are never freed.
// Every registered check, in no promised order.
const std::vector<const check_kind*>& registered_checks();
// The check called name; null when none is.
const check_kind* find_check(const std::string& name);
// The check a module with this InternalName is held to by default; null
// when none.
const check_kind* check_for_module(const std::string& internal_name);

}  // namespace vorn_host
