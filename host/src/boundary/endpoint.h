// An endpoint: where a session's calls into the component go. The session
// (its models, ledger, checks and reports) stays in the host; the endpoint
// carries each call to the module and brings back what it returned and every
// call the module made into the host meanwhile, as plain data
// (boundary_calls.h).
//
// Two of them: direct_endpoint.h (the module in the host's own process,
// --in-process) and relay_endpoint.h (the module alone in a child process,
// behind the relay).
#pragma once

#include <cstdint>
#include <string>

#include "boundary/boundary_calls.h"
#include "boundary/stack_trace.h"
#include "isolation/output_capture.h"

namespace vorn_host {

// The host's side of an endpoint: answers the module's calls into the host.
// A call the module makes goes from its driver to the driver's host_link
// (component_driver.h), which the endpoint is (or, behind the relay, forwards
// to vorn-host), and from the endpoint here: the same answer_host_call at each
// level.
class host_side {
public:
    virtual ~host_side() = default;
    // call.outside: the module called outside any call from the host (the
    // answer is not used).
    virtual host_answer answer_host_call(const host_call& call) = 0;
    // The endpoint failed in a call and the call will not return (an
    // in-process component overran its time or ended the process):
    // diagnostics is what the component wrote in the call; failure() tells
    // why. The session ends now with that verdict.
    virtual void endpoint_lost(const std::string& diagnostics) { (void)diagnostics; }
};

// Why an endpoint can go no further: the component's process crashed,
// hung, or broke the relay protocol; or it never started.
struct endpoint_failure {
    bool failed = false;
    bool timed_out = false;    // else crashed
    // The start failed: the relay (or wine) could not be started, or did not
    // load the module within its own limit (--load-timeout). Not the
    // component's time; timed_out is false then.
    bool not_started = false;
    std::string error;       // the verdict's text, e.g. "the process ended with SIGSEGV (signal 11) during ..."
    int signal = 0;          // the signal that ended the process, if one did
    // Where the component was when it crashed or ran out of time, the
    // innermost frame first (empty: not captured).
    std::vector<stack_frame> stack;
};

class endpoint {
public:
    virtual ~endpoint() = default;

    // host: borrowed for the endpoint's life; set before the first call.
    virtual void attach(host_side& host) = 0;

    // Each call below returns false when the endpoint failed (failure()
    // tells why); what: the call as the transcript describes it. The
    // diagnostics written during the call come back in diagnostics (or the
    // result's).
    virtual bool create(const std::string& panels, const std::string& what, bool& made, std::string& diagnostics) = 0;
    virtual bool notify(const notification& n, const std::string& what, call_result& result) = 0;
    // Kind 5 for a kind-3 buffer (call_result::form_kind::buffer) of the script's.
    virtual bool hand_back(uint64_t buffer, const std::string& what, call_result& result) = 0;
    virtual bool destroy(const std::string& what, std::string& diagnostics) = 0;
    // After the session: unloads the module and ends its process. A warning
    // (e.g. processes the module left running) comes back in warning.
    virtual bool close(std::string& warning) = 0;

    // Keeps the diagnostics captured for the endpoint's life (long runs).
    virtual void hold_capture() = 0;
    // Frees the reply buffers handed out so far (the ledger was cleared).
    virtual void forget_replies() = 0;
    // What the module wrote to its standard output and error since the last
    // take: asked for at each host call, after each call and once the module
    // is unloaded (or lost). A module in the host's own process writes to
    // the host's own descriptors: nothing is taken.
    virtual captured_output take_output() { return captured_output(); }

    virtual const endpoint_failure& failure() const = 0;
};

}  // namespace vorn_host
