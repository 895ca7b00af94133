// Drives one module's scripts from plain-data calls (boundary_calls.h): builds
// the records a notification points to, calls in through module_calls.h with
// the diagnostics captured, and turns every call the script makes back into
// the host into a host_call for a host_link to answer. It keeps the pointers
// it gave (reply buffers, under the host's tokens) and was given (kind-3
// buffers, under ids), so a foreign or repeated hand-back is told apart by
// identity without reading the module's memory.
//
// The relay runs one in the child; the in-process endpoint runs one in the
// host's own process.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "boundary/boundary_calls.h"
#include "boundary/diag_capture.h"
#include "boundary/reply_store.h"
#include "vorn_factory.h"

namespace vorn_host {

// Where the driver sends the script's calls into the host: the endpoint in
// vorn-host's own process, which passes them to its host_side (endpoint.h),
// or the relay, which sends them to vorn-host.
class host_link {
public:
    virtual ~host_link() = default;
    // call.outside: no answer is used (the script gets null).
    virtual host_answer answer_host_call(const host_call& call) = 0;
    // The component's own code begins or stops running within a call from
    // the host (entered at the call and on the return from each host call;
    // left at its return and at each host call), for a time limit on the
    // component's own time.
    virtual void component_entered() {}
    virtual void component_left() {}
};

class component_driver {
public:
    // link: borrowed for the driver's life.
    component_driver(vorn_factory_fn factory, host_link& link);
    // A script still alive is left alone (its process is ending); the reply
    // buffers are freed.
    ~component_driver();
    component_driver(const component_driver&) = delete;
    component_driver& operator=(const component_driver&) = delete;

    // Each returns what the module wrote to its diagnostic channel during
    // the call (in diagnostics, or in the result).
    bool create(const std::string& panels, std::string& diagnostics);
    call_result notify(const notification& n);
    call_result hand_back(uint64_t buffer);
    void destroy(std::string& diagnostics);

    void hold_capture() { capture_.hold(); }
    // The capture, for an endpoint that must end the process in a call.
    diag_capture& capture() { return capture_; }
    void forget_replies() { replies_.forget(); }
    bool script_alive() const { return script_ != nullptr; }

private:
    class entering;
    // The host object's calls (module_calls.h): context is the driver.
    static void* host_called(void* context, void* data, int32_t kind) noexcept;
    void* from_script(void* data, int32_t kind);
    call_result classify(int32_t kind, void* data, void* result);

    vorn_factory_fn factory_;
    host_link& link_;
    vorn_client_callback* host_;  // the host object the script calls, owned
    vorn_client_callback* script_ = nullptr;
    diag_capture capture_;
    reply_store replies_;
    std::unordered_map<uint64_t, void*> buffers_;  // kind-3 buffers of the script, not yet handed back
    uint64_t next_buffer_ = 0;
    std::atomic<bool> in_call_{false};  // read by the module's other threads too
    // Whether this thread made the call that runs (a host call from another
    // thread meanwhile is told apart).
    static thread_local bool calling_thread_;
};

}  // namespace vorn_host
