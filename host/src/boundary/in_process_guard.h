// The guard around a module that runs in vorn-host's own process
// (--in-process, the prompt), where nothing stands between the component and
// the host. It watches for the three ways such a component can end the run:
//   - it overruns the time limit: a watchdog thread measures the component's
//     own time in each call (the host's work on the component's host calls
//     does not count) and ends the run with a "timed out" verdict;
//   - it ends the process (exit, quick_exit) in a call: a hook of each ends
//     the run with a "crashed" verdict;
//   - it crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT): the handler
//     writes what the component wrote to standard error in the call and a
//     line naming the signal and the call, then lets the signal end the
//     process (nothing more is safe in a signal handler: the reports are not
//     written).
// Ending the run: the thread that noticed holds the component's thread (it
// is held the next time it reaches the host), asks the ending (the endpoint)
// to end the session with the verdict and to close the run, and ends the
// process with the exit code it gets; if that does not finish within 10 s,
// SIGALRM ends the process. One guard is active at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "boundary/endpoint.h"

namespace vorn_host {

class in_process_guard;

// What the guard needs of the platform (in_process_guard_posix.cpp,
// in_process_guard_win32.cpp).
namespace in_process_platform {
// The crash handler on; guard is borrowed until disarm().
void arm(in_process_guard* guard);
void disarm();
// Calls hook at quick_exit (POSIX; Windows' C runtime has no quick_exit).
void on_quick_exit(void (*hook)());
// Ends the process after seconds, should closing the run hang.
void last_resort(unsigned seconds);
// Ends the process at once with code, running no exit hooks.
[[noreturn]] void end_process(int code);
}  // namespace in_process_platform

class in_process_guard {
public:
    class ending {
    public:
        virtual ~ending() = default;
        // Ends the session with failure and closes the run; returns the exit
        // code. Called once, on the thread that noticed, while the
        // component's thread is in the component or held.
        virtual int end_run(const endpoint_failure& failure) = 0;
        // Async-signal-safe: writes what the component wrote to standard
        // error in the call and has not been read yet.
        virtual void spill() noexcept = 0;
    };

    // timeout: seconds of the component's own time one call may take (0: no
    // limit); e: borrowed for the guard's life.
    in_process_guard(double timeout, ending& e);
    ~in_process_guard();
    in_process_guard(const in_process_guard&) = delete;
    in_process_guard& operator=(const in_process_guard&) = delete;

    // Before each call into the component: what the call is (for the
    // verdict); its time starts at zero.
    void call(const std::string& what);
    // The component's own code begins or stops running (component_driver's
    // link hooks). left() holds the thread for ever once the run is ending.
    void entered();
    void left();

    // For the hooks: the run ends with this verdict (see above).
    void end(const endpoint_failure& failure);
    // Async-signal-safe.
    bool in_component() const { return in_component_.load(std::memory_order_relaxed); }
    const char* what_text() const { return what_text_; }
    void spill() noexcept { ending_.spill(); }

private:
    using clock = std::chrono::steady_clock;
    void watch();

    const double timeout_;
    ending& ending_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;  // the component's code runs
    std::atomic<bool> in_component_{false};  // the same, for the signal handler
    bool over_ = false;     // the run is ending
    bool stop_ = false;     // the watchdog ends
    clock::duration left_{};
    clock::time_point since_{};
    clock::time_point deadline_{};
    std::string what_;
    char what_text_[512] = {0};
    std::thread watchdog_;
};

}  // namespace vorn_host
