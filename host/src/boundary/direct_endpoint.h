// The in-process endpoint: the module's code runs in the host's own process,
// through a component_driver, under an in_process_guard: a time limit on the
// component's own time in each call, and a verdict when the component ends
// the process or crashes. Such a verdict ends the whole run (there is no
// process to go on in): the session ends with it, the run's closing (set by
// the front end) sums up and writes the reports, and the process ends with
// the closing's exit code. A crash by a signal shows the component's
// standard error of the call and names the call, but writes no report.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "boundary/component_driver.h"
#include "boundary/endpoint.h"
#include "boundary/in_process_guard.h"
#include "util/spin_lock.h"

namespace vorn_host {

// The run's closing after an in-process verdict: sums the run up, writes
// its reports and returns the exit code. Set once by the front end; without
// one the exit code is 1.
void set_in_process_closing(std::function<int(const endpoint_failure&)> closing);

class direct_endpoint : public endpoint, private host_link, private in_process_guard::ending {
public:
    // factory: the loaded module's, valid while the endpoint lives;
    // timeout: seconds of the component's own time one call may take (0:
    // no limit).
    explicit direct_endpoint(vorn_factory_fn factory, double timeout = 0);

    void attach(host_side& host) override { host_ = &host; }
    bool create(const std::string& panels, const std::string& what, bool& made, std::string& diagnostics) override;
    bool notify(const notification& n, const std::string& what, call_result& result) override;
    bool hand_back(uint64_t buffer, const std::string& what, call_result& result) override;
    bool destroy(const std::string& what, std::string& diagnostics) override;
    bool close(std::string&) override { return true; }
    void hold_capture() override { driver_.hold_capture(); }
    void forget_replies() override { driver_.forget_replies(); }
    const endpoint_failure& failure() const override { return failure_; }

private:
    host_answer answer_host_call(const host_call& call) override;
    void component_entered() override { guard_.entered(); }
    void component_left() override { guard_.left(); }
    int end_run(const endpoint_failure& failure) override;
    void spill() noexcept override { driver_.capture().spill(); }

    // Tells the session, on the thread that called the component, of the
    // host calls held meanwhile.
    void tell_held();

    component_driver driver_;
    host_side* host_ = nullptr;
    // Host calls outside any call or from another thread, held for the
    // thread the session runs on (kind and whether another thread's: all
    // that the session's fault says of one), told in order at its next host
    // call or return.
    spin_lock held_lock_;
    std::vector<std::pair<int32_t, bool>> held_;
    endpoint_failure failure_;
    in_process_guard guard_;
};

}  // namespace vorn_host
