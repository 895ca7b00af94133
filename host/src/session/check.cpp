#include "session/check.h"

namespace vorn_host {

namespace {

// Built on first use: registrations run while static objects are made, in
// no order between files.
std::vector<const check_kind*>& registry() {
    static std::vector<const check_kind*> kinds;
    return kinds;
}

}  // namespace

check_registration::check_registration(const check_kind& kind) { registry().push_back(&kind); }

const std::vector<const check_kind*>& registered_checks() { return registry(); }

const check_kind* find_check(const std::string& name) {
    for (const check_kind* k : registry()) {
        if (name == k->name) return k;
    }
    return nullptr;
}

const check_kind* check_for_module(const std::string& internal_name) {
    for (const check_kind* k : registry()) {
        if (!internal_name.empty() && internal_name == k->internal_name) return k;
    }
    return nullptr;
}

}  // namespace vorn_host
