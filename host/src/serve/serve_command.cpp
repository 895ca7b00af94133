/*
 * Carries the serve command from its arguments to its exit code. run_serve parses the options, has
 * the module checked and loaded once on trial, then builds the backend that runs sessions and the
 * server that shows them. The address is bound and the first session started before the calling
 * thread goes into the server's loop. A signal_watch thread ends that loop on SIGINT, SIGTERM or
 * SIGHUP, and run_serve then stops the backend and prints the closing line. The signals have to be
 * blocked before any thread is created, since threads inherit the mask.
 */
#include "serve/serve_command.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include "checks/preflight.h"
#include "serve/panel_server.h"
#include "serve/request_guard.h"
#include "serve/session_backend.h"
#include "session/check.h"
#include "session/exit_codes.h"
#include "session/session_setup.h"
#include "util/option_words.h"
#include "util/text_util.h"
#include "vorn_factory.h"

namespace vorn_host::serve {

const char* const serve_usage =
    "usage: vorn-host serve [--listen ADDR:PORT] [--panels DIR] [options] MODULE\n"
    "\n"
    "Starts a session of the component MODULE (alone in a child process, as\n"
    "every run: a Linux module by vorn-relay, a Windows DLL by vorn-relay.exe,\n"
    "under wine on Linux) and serves a page that shows its panels live and\n"
    "drives it: press a control, send script commands, change the device's\n"
    "slots, send numbers and data, delete the script and create it again; every\n"
    "command, reply, hand-back, diagnostic and fault appears in the page's log\n"
    "as it happens, and what was done downloads as a scenario that vorn-host plays.\n"
    "\n"
    "options:\n"
    "  --listen ADDR:PORT   where to listen (default 127.0.0.1:8765; port 0: any\n"
    "                       free port); another address than a loopback one is\n"
    "                       reachable from other machines (a warning says so)\n"
    "  --allow-host NAME    also answer requests for the host name NAME (for\n"
    "                       --listen on 0.0.0.0 or a machine name); repeatable\n"
    "  --panels DIR         the panel directory handed to the factory (default .)\n"
    "  --timeout SECONDS    the longest one call into the component may take\n"
    "                       before its session is \"timed out\" (default 10; 0: no limit)\n"
    "  --load-timeout SECONDS\n"
    "                       the longest the start of a session (the relay, loading\n"
    "                       the module) may take before it \"could not start\"\n"
    "                       (default 120; 0: no limit)\n"
    "  --watch              start a new session when the module file changes (a\n"
    "                       rebuild); the page shows which build runs\n"
    "  -h, --help           print this help\n"
    "\n"
    "Ctrl-C (or SIGTERM) deletes the script and ends the server.\n"
    "exit codes: 0 ended by a signal, 2 usage, 3 module cannot be loaded,\n"
    "4 no factory, 5 factory returned null, 6 a panel file is malformed,\n"
    "10 cannot listen on the address, 11 the module's child could not start\n";

namespace {

// The defaults here are also spelled out in serve_usage, so a change to one needs the same change
// in the other.
struct serve_options {
    std::string module;
    std::string listen = "127.0.0.1:8765";
    std::vector<std::string> allow_hosts;
    std::string panels = ".";
    double timeout = 10;
    double load_timeout = 120;
    bool watch = false;
    bool help = false;
};

// A usage error is one line, as vorn-host's own; --help has the rest.
int usage_error(const std::string& message) {
    std::cerr << "vorn-host serve: " << visible(message) << " (see --help)\n";
    return exit_codes::usage;
}

// Fills o from the arguments after argv[0]. On false, error holds the message; on true, either
// o.help is set or o.module holds the one positional argument. In each branch for an option with a
// value, is() picks the option and takes() then reads its value.
bool parse(int argc, const char* const* argv, serve_options& o, std::string& error) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        auto takes = [&](const char* name) { return take_option_value(arg, name, i, argc, argv, value); };
        auto is = [&](const char* name) { return names_option(arg, name); };
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (is("--listen")) {
            // The comma expression sets error and then yields false as the return value. An empty
            // address is not refused here, unlike an empty host or directory; parse_listen judges
            // the text later.
            if (!takes("--listen")) return error = "--listen needs ADDR:PORT", false;
            o.listen = value;
        } else if (is("--allow-host")) {
            if (!takes("--allow-host") || value.empty()) return error = "--allow-host needs a host name", false;
            o.allow_hosts.push_back(value);
        } else if (is("--panels")) {
            if (!takes("--panels") || value.empty()) return error = "--panels needs a directory", false;
            o.panels = value;
        } else if (is("--timeout")) {
            if (!takes("--timeout") || !parse_seconds(value, o.timeout)) return error = "--timeout needs a number of seconds", false;
        } else if (is("--load-timeout")) {
            if (!takes("--load-timeout") || !parse_seconds(value, o.load_timeout)) {
                return error = "--load-timeout needs a number of seconds", false;
            }
        } else if (arg == "--watch") {
            o.watch = true;
        } else if (arg == "--") {
            // Everything after "--" is positional, which lets a module name begin with a dash. The
            // inner loop uses up i, so the outer loop ends with it.
            for (++i; i < argc; ++i) positional.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is a single character, so it misses this branch and counts as a
            // positional argument.
            return error = "unknown option " + arg, false;
        } else {
            positional.push_back(arg);
        }
    }
    // Help is answered without a module, but only after the whole loop has run: "--help --bogus"
    // still ends as an unknown option.
    if (o.help) return true;
    if (positional.size() != 1) {
        error = positional.empty() ? "give a module" : "give one module (and no scenarios: the page makes them)";
        return false;
    }
    o.module = positional[0];
    return true;
}

// Ctrl-C and SIGTERM end the server: a thread of its own waits for them (they
// are blocked in every other thread).
class signal_watch {
public:
    // Blocks the three signals in the constructing thread. Threads made afterwards inherit the
    // mask, so a signal stays pending until sigtimedwait takes it instead of killing the process
    // by its default action.
    signal_watch() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    // Waits for the thread, which sees done_ at its next turn, at most about 200 ms later unless
    // on_signal is running. On the early returns of run_serve start was never called, and there is
    // nothing to join.
    ~signal_watch() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Calls on_signal on the watching thread, for the first signal only. The thread then returns,
    // and since the signals remain blocked a second Ctrl-C just stays pending.
    template <typename F>
    void start(F on_signal) {
        thread_ = std::thread([this, on_signal] {
            while (!done_) {
                // Zero seconds and 200,000,000 nanoseconds, or 0.2 s: the wait has to end now and
                // then so that done_ is looked at.
                timespec wait{0, 200 * 1000 * 1000};
                // Gives the signal's number, or -1 when the time runs out or the wait is
                // interrupted; both of those just go round the loop again.
                const int got = sigtimedwait(&set_, nullptr, &wait);
                if (got > 0) {
                    // Stored before the callback, because the callback ends the server's loop and
                    // run_serve then reads the number for its closing line.
                    signal_ = got;
                    on_signal();
                    return;
                }
            }
        });
    }
    // Stays 0 until a signal has been taken, which run_serve reads as an end without one.
    int signal() const { return signal_; }

private:
    sigset_t set_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> signal_{0};
};

const char* signal_word(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

}  // namespace

// Each stage that fails prints one line to stderr and returns its own exit code, so later stages
// can count on the earlier ones. Standard output carries only the help, the address line and the
// closing line.
int run_serve(int argc, const char* const* argv) {
    serve_options o;
    std::string error;
    if (!parse(argc, argv, o, error)) return usage_error(error);
    if (o.help) {
        std::cout << serve_usage;
        return exit_codes::passed;
    }

    listen_address address;
    if (!parse_listen(o.listen, address, error)) return usage_error(error);
    std::error_code ec;
    // With an error_code the check does not throw: a path that is missing or cannot be read simply
    // gives false and ends as a usage error.
    if (!std::filesystem::is_directory(o.panels, ec)) return usage_error("--panels " + o.panels + " is not a folder");

    // The module held to the command line's preflight, in its words: the
    // file read and checked before any of its code runs (in the relay child),
    // then loaded once in a child of its own before anything listens (a
    // Windows DLL by vorn-relay.exe, under wine on Linux).
    preflight_request request;
    request.module = o.module;
    request.timeout = o.timeout;
    request.load_timeout = o.load_timeout;
    module_preflight pre = inspect_for_play(request);
    // This first stage tells only two failures apart: a missing factory has its own exit code, and
    // every other stop counts as a module that cannot be loaded.
    if (pre.stop.kind != preflight_stop::none) {
        std::cerr << "vorn-host serve: " << visible(pre.stop.why) << "\n";
        return pre.stop.kind == preflight_stop::no_factory ? exit_codes::no_factory : exit_codes::cannot_load;
    }
    for (const std::string& text : pre.warnings) std::cerr << "vorn-host serve: warning: " << visible(text) << "\n";
    if (!load_for_play(pre, "")) {
        std::cerr << "vorn-host serve: " << visible(pre.stop.why) << "\n";
        // A failed load splits once more by outcome: not_started means that the child itself did
        // not come up, which is could_not_start; any other outcome is laid to the module as
        // cannot_load.
        switch (pre.stop.kind) {
        case preflight_stop::no_factory: return exit_codes::no_factory;
        case preflight_stop::load_failed:
            return pre.stop.outcome == session_summary::not_started ? exit_codes::could_not_start : exit_codes::cannot_load;
        default: return exit_codes::cannot_load;
        }
    }

    std::signal(SIGPIPE, SIG_IGN);  // a page that goes away is a failed write, not the end
    signal_watch signals;           // before any thread starts

    session_backend_config backend_config;
    backend_config.access = pre.access;
    backend_config.panels = o.panels;
    backend_config.promise = pre.promise;
    // Declared before the server, which is handed a reference to it, so the server is destroyed
    // first.
    std::unique_ptr<panel_backend> backend = make_session_backend(backend_config);

    server_config config;
    config.address = address;
    config.allow_hosts = o.allow_hosts;
    config.module_name = std::filesystem::path(o.module).filename().string();
    config.call_limit = o.timeout;
    config.module_path = o.module;
    config.watch = o.watch;
    panel_server server(*backend, config);
    if (!address.loopback) {
        std::cerr << "vorn-host serve: warning: --listen " << o.listen
                  << " is not a loopback address: whoever reaches it can open the page and drive the component\n";
    }
    // Binding comes before the first session, so an address that cannot be had ends the command
    // with no session to stop.
    if (!server.bind(error)) {
        std::cerr << "vorn-host serve: " << visible(error) << "\n";
        return exit_codes::cannot_listen;
    }

    server.start_session();
    // The outcome of the start is read from the backend's snapshot, under the same status words
    // that the page gets.
    const auto first = backend->snapshot()["session"];
    const std::string first_reason = first.value("stop_reason", "");
    // Only "stopped" is looked at here. Bad input leaves the server running, since the user can
    // mend the file and start again; a first session that crashed, timed out or could not start
    // also goes on to be served, with its status in the snapshot.
    if (first.value("status", "") == "stopped" && first_reason == "bad input") {
        // A malformed panel file: the page shows it, and starts again once it is fixed.
        std::cerr << "vorn-host serve: warning: "
                  << visible(first.value("error", std::string("a panel file is malformed")))
                  << " (the page shows it; Start again once it is fixed)\n";
    } else if (first.value("status", "") == "stopped") {
        // The component will not run as it stands, for instance because its factory returned null,
        // so there is nothing to serve and the reason picks the exit code.
        const std::string reason = first_reason;
        std::cerr << "vorn-host serve: " << visible(first.value("error", std::string("the session did not start"))) << "\n";
        backend->stop();
        return reason == "null script" ? exit_codes::null_script
               : reason == "bad input" ? exit_codes::bad_input
                                       : exit_codes::cannot_load;
    }

    std::cout << "vorn-host serve: " << server.url() << " (module " << config.module_name << ", panels " << o.panels
              << "); Ctrl-C ends" << std::endl;
    // stop() is called from the watching thread while serve() holds this one. A signal that came
    // during the first session's start is still pending and is taken now.
    signals.start([&server] { server.stop(); });
    const bool served = server.serve();
    // Deletes a script that is still alive and ends its session. It comes before the snapshot
    // below, so the closing line tells the last session's final status.
    backend->stop();
    const auto last = backend->snapshot()["session"];
    std::cout << "-- vorn-host serve: " << (signals.signal() ? std::string("ended by ") + signal_word(signals.signal())
                                                             : std::string("ended"))
              << ": " << server.sessions() << (server.sessions() == 1 ? " session, " : " sessions, ") << server.actions()
              << (server.actions() == 1 ? " action, " : " actions, ") << server.refused() << " requests refused; the last session "
              << last.value("status", std::string("ended")) << std::endl;
    // Reached after the closing line: serve() gave up by itself, and the exit code says so even
    // though sessions may have run.
    if (!served) {
        std::cerr << "vorn-host serve: the server stopped: cannot serve on " << o.listen << "\n";
        return exit_codes::cannot_listen;
    }
    return exit_codes::passed;
}

}  // namespace vorn_host::serve
