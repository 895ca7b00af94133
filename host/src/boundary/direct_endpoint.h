// The in-process endpoint: the module's code runs in the host's own process,
// through a component_driver. Nothing stands between a crash and the host.
#pragma once

#include "boundary/component_driver.h"
#include "boundary/endpoint.h"

namespace vorn_host {

class direct_endpoint : public endpoint, private host_link {
public:
    // factory: the loaded module's, valid while the endpoint lives.
    explicit direct_endpoint(vorn_factory_fn factory) : driver_(factory, *this) {}

    void attach(host_side& host) override { host_ = &host; }
    bool create(const std::string& panels, const std::string&, bool& made, std::string& diagnostics) override {
        made = driver_.create(panels, diagnostics);
        return true;
    }
    bool notify(const notification& n, const std::string&, call_result& result) override {
        result = driver_.notify(n);
        return true;
    }
    bool hand_back(uint64_t buffer, const std::string&, call_result& result) override {
        result = driver_.hand_back(buffer);
        return true;
    }
    bool destroy(const std::string&, std::string& diagnostics) override {
        driver_.destroy(diagnostics);
        return true;
    }
    bool close(std::string&) override { return true; }
    void hold_capture() override { driver_.hold_capture(); }
    void forget_replies() override { driver_.forget_replies(); }
    const endpoint_failure& failure() const override { return failure_; }

private:
    host_answer call_host(const host_call& call) override {
        return host_ ? host_->from_component(call) : host_answer();
    }

    component_driver driver_;
    host_side* host_ = nullptr;
    endpoint_failure failure_;
};

}  // namespace vorn_host
