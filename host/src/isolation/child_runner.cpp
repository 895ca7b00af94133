/*
 * Runs one job in a forked child that loads the module itself, so a crash or hang there leaves the
 * host standing. The child writes its events to a pipe; the parent feeds the bytes to a
 * wire_reader, which passes events on to the observer and to two local recorders. The parent kills
 * the child when progress stops for too long, reaps it, and combines the wait status with what the
 * reader saw into one verdict. On Windows a stub reports a crashed outcome instead.
 */
#include "isolation/child_runner.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "session/event_stream.h"
#include "session/recent_events.h"
#include "session/tally.h"
#include "isolation/wire.h"

#if !defined(_WIN32)
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vorn_host {

// The names inside the condition are not defined by the Windows C runtime, where those signals get
// the numbered form.
std::string signal_name(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
#if !defined(_WIN32)
    case SIGBUS: return "SIGBUS";
    case SIGKILL: return "SIGKILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGPIPE: return "SIGPIPE";
    case SIGSYS: return "SIGSYS";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGALRM: return "SIGALRM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
#endif
    default: return "signal " + std::to_string(signal);
    }
}

#if defined(_WIN32)

bool isolation_available() { return false; }

// Sends the observer no events; the caller learns of the failure from the result alone.
isolated_result run_isolated(const std::string&, const child_job&, event_observer&, const isolation_config&,
                             const std::string& file, const session_config&) {
    isolated_result result;
    result.summary.file = file;
    result.summary.outcome = session_summary::crashed;
    result.summary.error = "runs in a child process are not available on this platform";
    return result;
}

#else

namespace {

using clock = std::chrono::steady_clock;

// %g drops trailing zeros: 10 gives "10 s" and 0.5 gives "0.5 s".
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

}  // namespace

bool isolation_available() { return true; }

isolated_result run_isolated(const std::string& module_path, const child_job& job, event_observer& out,
                             const isolation_config& isolation, const std::string& file, const session_config& config) {
    isolated_result result;
    // The run could not start: reported as a crashed scenario.
    auto not_started = [&](const char* why) {
        result.summary.file = file;
        result.summary.outcome = session_summary::crashed;
        result.summary.error = why;
        // Both events are sent, so an observer sees a start and an end for this scenario too.
        out.on(ev::began{file, config});
        out.on(ev::ended{result.summary});
        return result;
    };
    int fds[2];
    if (pipe(fds) != 0) return not_started("cannot make a pipe to a child process");
    // fork copies unwritten buffers, and text left in them could be printed once by each process.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        {
            wire_writer wire(fds[1], isolation.detail);
            {
                // Declared after wire and in an inner scope, so the module is unloaded while the
                // writer still exists.
                module component;
                if (component.load(module_path) != module::loaded) {
                    wire.load_failed(static_cast<int>(component.state()), component.error());
                } else {
                    job(component.factory(), wire);
                }
                // Done before unloading, so a crash in the module's unloading can't take the
                // scenario's last events with it. The parent relies on this to tell such a crash
                // from one during the run.
                wire.flush();
            }  // the module is unloaded here, after the session has ended
        }
        // Leaves without the exit handlers and stream buffers inherited from the host. Status 0 is
        // what the parent takes as a clean end.
        _exit(0);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return not_started("cannot start a child process");
    }

    // Keeps a summary on the parent's side, used when the child dies before sending its own.
    tally seen;
    recent_events recent;
    event_stream to;
    to.add(seen);
    to.add(recent);
    to.add(out);
    wire_reader reader(to);

    const bool limited = isolation.timeout > 0;
    const auto limit = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(isolation.timeout));
    // Limits the time without progress, not the whole run: with 10 s, progress at 9 s moves the
    // deadline to 19 s.
    auto deadline = clock::now() + limit;
    uint64_t progress = 0;
    bool timed_out = false;
    std::string damaged;
    char block[1 << 16];
    while (true) {
        // -1 waits without limit: when no timeout is set, and after the kill, when the closing
        // pipe ends the loop.
        int wait = -1;
        if (limited && !timed_out) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            // One is added because the count was rounded down, and the cap keeps a huge timeout
            // within an int.
            wait = left < 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 1 << 30));
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            ssize_t got = ::read(fds[0], block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // the child is gone (or closed its end)
            if (!reader.feed(block, static_cast<size_t>(got)) && damaged.empty()) {
                damaged = "the child's report stream was damaged";
            }
            // Bytes alone don't extend the deadline; the reader's progress count has to change.
            if (reader.progress() != progress) {
                progress = reader.progress();
                deadline = clock::now() + limit;
            }
            continue;
        }
        // Reached when poll found nothing to read, so data already waiting is taken before a
        // timeout is declared. The clock is checked again because poll may return a little early.
        if (ready == 0 && limited && !timed_out && clock::now() >= deadline) {
            kill(child, SIGKILL);
            timed_out = true;  // read what is left until the pipe closes
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // A failed load is returned on its own, with no began or ended event sent from here.
    if (reader.load_failed()) {
        result.load_status = reader.load_status();
        result.load_error = reader.load_error();
        return result;
    }

    session_summary summary = reader.ended() ? reader.summary() : seen.summary;
    summary.file = file;
    const bool exited_cleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Says where the child was: before any call, inside the last one, or after it returned.
    const std::string during = reader.last_call().empty() ? std::string(" before the first call into the component")
                               : reader.in_call()         ? " during " + reader.last_call()
                                                          : " after " + reader.last_call() + " returned";
    // Tested before the crash case, since the host's own SIGKILL would otherwise be reported as a
    // crash by signal.
    if (timed_out) {
        summary.outcome = session_summary::timed_out;
        summary.error = reader.in_call() ? "no return within " + seconds_text(isolation.timeout) + " from " + reader.last_call()
                                         : "no progress for " + seconds_text(isolation.timeout) + during;
    } else if (!exited_cleanly || !reader.ended()) {
        // A zero exit without an ended event is a crash as well, for example when the component
        // calls exit(0) in mid-scenario.
        summary.outcome = session_summary::crashed;
        std::string how;
        if (WIFSIGNALED(status)) {
            summary.signal = WTERMSIG(status);
            how = "with " + signal_name(summary.signal) + " (signal " + std::to_string(summary.signal) + ")";
        } else if (WIFEXITED(status)) {
            how = "with exit status " + std::to_string(WEXITSTATUS(status));
        }
        if (reader.ended()) {
            summary.error = "the process ended " + how + " after the scenario, while the module was unloaded";
        } else {
            summary.error = "the process ended " + how + during;
        }
        if (!damaged.empty()) summary.error += " (" + damaged + ")";
    }
    if (summary.outcome == session_summary::crashed || summary.outcome == session_summary::timed_out) {
        summary.last_events = recent.steps();
    }
    // The child may have died before its began event; the observer still gets one ahead of ended.
    if (!reader.began()) out.on(ev::began{file, config});
    out.on(ev::ended{summary});
    result.summary = summary;
    return result;
}

#endif

}  // namespace vorn_host
