#include "boundary/in_process_guard.h"

// The POSIX side of the in-process guard: a handler of the fatal signals on a
// stack of its own, the alarm of last resort, and the process's end.

#include <csignal>
#include <cstdlib>
#include <cstring>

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

}  // namespace

namespace in_process_platform {

void on_quick_exit(void (*hook)()) { std::at_quick_exit(hook); }

void arm(in_process_guard* guard) {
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
    active.store(guard);
}

void disarm() {
    active.store(nullptr);
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i) {
        sigaction(fatal_signals[i], &previous[i], nullptr);
    }
    sigaltstack(&previous_stack, nullptr);
}

void last_resort(unsigned seconds) {
    std::signal(SIGALRM, SIG_DFL);
    alarm(seconds);
}

void end_process(int code) { _exit(code); }

}  // namespace in_process_platform

}  // namespace vorn_host
