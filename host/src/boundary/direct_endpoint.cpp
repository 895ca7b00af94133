/*
 * Carries the session's calls straight into a module living in the host's own process. Each call
 * names itself to the guard, which restarts its time, then goes through the driver, and ends by
 * telling the session of host calls held meanwhile. The module's own calls arrive in
 * answer_host_call, the guard's verdicts in end_run.
 */
#include "boundary/direct_endpoint.h"

namespace vorn_host {

namespace {

std::function<int(const endpoint_failure&)>& closing() {
    static std::function<int(const endpoint_failure&)> set;
    return set;
}

}  // namespace

void set_in_process_closing(std::function<int(const endpoint_failure&)> c) { closing() = std::move(c); }

// guard_ is declared last and so destroyed first: its watchdog is joined while driver_ and
// failure_, which end_run uses, still exist.
direct_endpoint::direct_endpoint(vorn_factory_fn factory, double timeout)
    : driver_(factory, *this), guard_(timeout, *this) {}

bool direct_endpoint::create(const std::string& panels, const std::string& what, bool& made,
                             std::string& diagnostics) {
    guard_.call(what);
    made = driver_.create(panels, diagnostics);
    tell_held();
    return true;
}

bool direct_endpoint::notify(const notification& n, const std::string& what, call_result& result) {
    guard_.call(what);
    result = driver_.notify(n);
    tell_held();
    return true;
}

bool direct_endpoint::hand_back(uint64_t buffer, const std::string& what, call_result& result) {
    guard_.call(what);
    result = driver_.hand_back(buffer);
    tell_held();
    return true;
}

bool direct_endpoint::destroy(const std::string& what, std::string& diagnostics) {
    guard_.call(what);
    driver_.destroy(diagnostics);
    tell_held();
    return true;
}

host_answer direct_endpoint::answer_host_call(const host_call& call) {
    if (call.outside) {
        // Any thread of the module's, at any time: the session is not
        // entered from it.
        spin_hold hold(held_lock_);
        held_.emplace_back(call.kind, call.other_thread);
        return host_answer();
    }
    tell_held();
    return host_ ? host_->answer_host_call(call) : host_answer();
}

void direct_endpoint::tell_held() {
    std::vector<std::pair<int32_t, bool>> calls;
    {
        // Swapped out under the lock but told after it, so that a call arriving while the session
        // answers finds the lock free.
        spin_hold hold(held_lock_);
        calls.swap(held_);
    }
    for (const auto& one : calls) {
        host_call call;
        call.kind = one.first;
        call.outside = true;
        call.other_thread = one.second;
        if (host_) host_->answer_host_call(call);
    }
}

int direct_endpoint::end_run(const endpoint_failure& failure) {
    // Stored before anything else, since failure() has to tell why once endpoint_lost is called.
    failure_ = failure;
    std::string diagnostics = driver_.capture().drain();
    driver_.capture().release();
    if (host_) host_->endpoint_lost(diagnostics);
    return closing() ? closing()(failure_) : 1;
}

}  // namespace vorn_host
