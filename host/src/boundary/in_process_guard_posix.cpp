#include "boundary/in_process_guard.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <signal.h>
#include <unistd.h>

namespace vorn_host {

namespace {

std::atomic<in_process_guard*> active{nullptr};

const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previous[sizeof fatal_signals / sizeof fatal_signals[0]];
// Room for the handler when the component overran its stack.
alignas(16) char signal_stack[64 * 1024];
stack_t previous_stack;

const char* signal_text(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (signal 11)";
    case SIGBUS: return "SIGBUS (signal 7)";
    case SIGILL: return "SIGILL (signal 4)";
    case SIGFPE: return "SIGFPE (signal 8)";
    case SIGABRT: return "SIGABRT (signal 6)";
    }
    return "a fatal signal";
}

void put(const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t done = write(2, text, length);
        if (done <= 0) return;
        text += done;
        length -= static_cast<size_t>(done);
    }
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    in_process_guard* guard = active.load();
    size_t slot = 0;
    while (fatal_signals[slot] != sig) ++slot;
    if (guard && guard->in_component()) {
        guard->spill();
        put("vorn-host: the component ended vorn-host's process with ");
        put(signal_text(sig));
        put(" during ");
        put(guard->what_text());
        put(" (in process: no report is written)\n");
        struct sigaction plain;
        std::memset(&plain, 0, sizeof plain);
        plain.sa_handler = SIG_DFL;
        sigaction(sig, &plain, nullptr);
    } else {
        sigaction(sig, &previous[slot], nullptr);
    }
    // A fault the kernel raised comes again when the handler returns; a
    // signal that was sent is sent again, and arrives then.
    if (info->si_code <= 0) raise(sig);
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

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
        std::at_quick_exit(on_quick_exit);
    }
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    sigaltstack(&stack, &previous_stack);
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_sigaction = on_fatal_signal;
    handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&handler.sa_mask);
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i) {
        sigaction(fatal_signals[i], &handler, &previous[i]);
    }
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
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i) {
        sigaction(fatal_signals[i], &previous[i], nullptr);
    }
    sigaltstack(&previous_stack, nullptr);
}

void in_process_guard::call(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = what;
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
    std::signal(SIGALRM, SIG_DFL);
    alarm(10);
    const int code = ending_.end_run(failure);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(code);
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
        lock.unlock();
        end(failure);
    }
}

}  // namespace vorn_host
