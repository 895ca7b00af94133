/*
 * Times the component's own code in each call and ends the run when that code overruns or exits
 * the process. call() refills the time, entered() and left() bracket each stretch of component
 * code, and a watchdog thread checks the deadline they set. Both kinds of verdict meet in end(),
 * where the first thread goes on and later ones wait for ever.
 */
#include "boundary/in_process_guard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace vorn_host {

namespace {

std::atomic<in_process_guard*> active{nullptr};

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// An exit while the host's own code runs passes through untouched; it becomes a verdict only when
// the component is running.
void process_ending(const char* how) {
    in_process_guard* guard = active.load();
    if (!guard || !guard->in_component()) return;
    endpoint_failure failure;
    failure.failed = true;
    failure.error = std::string("the component called ") + how + " during " + guard->what_text();
    guard->end(failure);
}

void on_exit() { process_ending("exit"); }
void on_quick_exit() { process_ending("quick_exit"); }

}  // namespace

in_process_guard::in_process_guard(double timeout, ending& e) : timeout_(timeout), ending_(e) {
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        std::atexit(on_exit);
        in_process_platform::on_quick_exit(on_quick_exit);
    }
    in_process_platform::arm(this);
    active.store(this);
    if (timeout_ > 0) watchdog_ = std::thread([this] { watch(); });
}

in_process_guard::~in_process_guard() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    active.store(nullptr);
    in_process_platform::disarm();
}

void in_process_guard::call(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = what;
    // A fixed copy, cut to 511 bytes, because a signal handler can neither take the lock nor rely
    // on a std::string.
    const size_t length = std::min(what.size(), sizeof what_text_ - 1);
    std::memcpy(what_text_, what.data(), length);
    what_text_[length] = '\0';
    left_ = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout_));
}

void in_process_guard::entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    since_ = clock::now();
    deadline_ = since_ + left_;
    running_ = true;
    in_component_.store(true, std::memory_order_relaxed);
}

void in_process_guard::left() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The run is ending on another thread, which ends the process.
    while (over_) changed_.wait(lock);
    // Only this stretch is charged. With a limit of 2 s, 0.5 s in the component leaves 1.5 s; a
    // host call answered in 3 s costs nothing, and the next entered() sets the deadline 1.5 s
    // ahead.
    left_ -= clock::now() - since_;
    running_ = false;
    in_component_.store(false, std::memory_order_relaxed);
}

void in_process_guard::end(const endpoint_failure& failure) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Another thread ends the run already.
        while (over_) changed_.wait(lock);
        over_ = true;
    }
    // A last resort, should ending the run itself hang.
    in_process_platform::last_resort(10);
    const int code = ending_.end_run(failure);
    // end_process runs no exit hooks, so on_exit is not entered again, but buffered output would
    // be lost unless flushed here.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    in_process_platform::end_process(code);
}

void in_process_guard::watch() {
    // The watchdog looks every 10 ms (or a tenth of the limit, when less),
    // so that a call pays only for a lock, never for waking it.
    const auto look = std::min<clock::duration>(
        std::chrono::milliseconds(10),
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout_ / 10)));
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        changed_.wait_for(lock, look);
        if (stop_ || !running_ || over_ || clock::now() < deadline_) continue;
        endpoint_failure failure;
        failure.failed = true;
        failure.timed_out = true;
        failure.error = "no return within " + seconds_text(timeout_) + " from " + what_;
        // end() locks the same mutex, so it is released first; the text is built before that
        // because call() rewrites what_.
        lock.unlock();
        end(failure);
    }
}

}  // namespace vorn_host
