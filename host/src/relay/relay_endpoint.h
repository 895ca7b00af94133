// The relay endpoint: the module alone in a child process (vorn-relay, found
// beside vorn-host), reached over a relay channel. The host reads every
// message of the child as untrusted (relay/protocol.h checks each field),
// waits for every answer against the time limit, and ends the child's whole
// process group when the run ends, so that nothing the module started can
// hold the host.
//
// Verdicts: no answer within the limit (the component's own time: the host's
// work on a host call meanwhile does not count), or the session over its
// wall-clock limit (scenario_timeout, which counts everything): timed out; the child ended (or its
// message broke the protocol) before it answered: crashed. The start (the
// child started, its wine prefix made, the module loaded) has a limit of its
// own, load_timeout: going over it, a child that cannot be started, or a
// launcher (wine) that exits before the module is loaded: not started.
#pragma once

#include <memory>
#include <string>

#include "boundary/endpoint.h"
#include "relay/channel.h"
#include "relay/protocol.h"

namespace vorn_host {

class child_process;

class relay_endpoint : public endpoint {
public:
    struct settings {
        std::string module;    // the module file, as the relay opens it
        std::string shown;     // the module file as errors name it (empty: module)
        std::string relay;     // the relay program
        double timeout = 10;   // seconds one call may take; 0: no limit
        double load_timeout = 120;  // seconds the start may take, up to the module loaded; 0: no limit
        // Seconds of wall-clock time from the module loaded to its unloading,
        // the host's work on host calls included; 0: no limit.
        double scenario_timeout = 0;
        // The channel: shared memory (the POSIX relay) or a stream over the
        // relay's standard input and output (the Windows relay).
        bool stream = false;
        // A program the relay is started by (wine), empty for none.
        std::string launcher;
        // The launcher is wine and this is its prefix: made first, when it is
        // not made yet (isolation/wine.h). Empty: nothing to make.
        std::string wine_prefix;
    };

    explicit relay_endpoint(settings s);
    // A child started elsewhere, on its channel (both taken); load() then
    // loads the module in it. For tests and the fuzzer.
    relay_endpoint(settings s, std::unique_ptr<relay::channel> ch, std::unique_ptr<child_process> child);
    ~relay_endpoint() override;
    relay_endpoint(const relay_endpoint&) = delete;
    relay_endpoint& operator=(const relay_endpoint&) = delete;

    // Starts the child and loads the module in it. False: it did not start,
    // or the module did not load (load_status() is the module::status then,
    // and error() says why), or the child failed (failure()).
    bool start();
    // Loads the module in a child already started; as start() otherwise.
    bool load();
    int load_status() const { return load_status_; }
    const std::string& error() const { return error_; }
    // What the child wrote on its standard error before it began to load
    // the module (a launcher's start-up messages, the relay's own words),
    // kept apart from the module's output and from the reports; for telling
    // why a child did not start.
    std::string early_output();

    void attach(host_side& host) override { host_ = &host; }
    bool create(const std::string& panels, const std::string& what, bool& made, std::string& diagnostics) override;
    bool notify(const notification& n, const std::string& what, call_result& result) override;
    bool hand_back(uint64_t buffer, const std::string& what, call_result& result) override;
    bool destroy(const std::string& what, std::string& diagnostics) override;
    bool close(std::string& warning) override;
    void hold_capture() override { pending_.hold_capture(); }
    void forget_replies() override { pending_.forget_replies(); }
    captured_output take_output() override;
    const endpoint_failure& failure() const override { return failure_; }

private:
    // Sends the pending request and reads until its answer of type wanted,
    // answering host calls on the way.
    bool exchange(relay::frame_type wanted, const std::string& what, relay::frame& answer, std::string& diagnostics);
    bool fail_crashed(const std::string& during, const std::string& detail);
    bool fail_protocol(const std::string& what, const std::string& detail);
    bool fail_timed_out(const std::string& what);
    bool fail_scenario_timed_out(const std::string& what);
    bool fail_not_started(const std::string& detail);
    // The child's end of the channel closed: "could not start" when its
    // launcher gave up before the module loaded, else crashed, named by how
    // it ended. A child that closed its end but goes on has not answered:
    // it is waited for until deadline (null: the call has no limit), and
    // timed out (or, while starting, did not load in time) when it is still
    // there.
    bool fail_gone(const std::string& what, const relay::channel::clock::time_point* deadline = nullptr);
    // A send of the pending request or reply failed: too long, or the child
    // gone before it read it.
    bool fail_send(const std::string& what, const std::string& message);
    // "the relay, started by wine, did not load the module within 120 s of its start"
    std::string not_loaded_in_time() const;
    // Whether the launcher ended the child by a plain exit (no exception, no
    // signal) before the module loaded: wine could not start the relay.
    bool launcher_gave_up();
    // The limit of the start: now + load_timeout (none for 0).
    void begin_start();
    // The launcher made ready to start the relay (wine's prefix made); false,
    // with the verdict set, when it could not be.
    bool make_launcher_ready();
    // Starts the POSIX relay on a shared-memory channel and loads the module.
    bool start_on_shared_memory();
    // "with SIGSEGV (signal 11)", "with STATUS_ACCESS_VIOLATION (0xC0000005,
    // access violation)", "with exit status 3"; sets failure_.signal.
    std::string ending_text();
    void end_child();
    // A message that is the child's stack alone (a crash's, sent before the
    // child ended, or the one asked for): kept for the verdict. False for
    // any other message.
    bool take_stack(const std::vector<uint8_t>& message);
    // A call ran out of time: asks the child for its stack and waits for it
    // a little (POSIX relays; a Windows relay has no way to be asked).
    void ask_stack();
    // The stack kept, its frames named, into failure_.
    void report_stack();

    settings settings_;
    std::unique_ptr<relay::channel> channel_;
    std::unique_ptr<child_process> child_;
    // The child's standard output and error (null for a child started
    // elsewhere); declared after child_, so it stops reading first.
    std::unique_ptr<output_capture> output_;
    host_side* host_ = nullptr;
    relay::writer pending_;
    endpoint_failure failure_;
    int load_status_ = 0;
    std::string error_;
    bool closed_ = false;
    bool starting_ = false;  // until the module is loaded: the start's limit, not the calls'
    bool start_limited_ = false;
    relay::channel::clock::time_point start_deadline_;
    bool scenario_limited_ = false;
    relay::channel::clock::time_point scenario_deadline_;  // from the module loaded: settings_.scenario_timeout
    std::vector<stack_frame> stack_;
};

}  // namespace vorn_host
