#include "relay/stack_capture.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <execinfo.h>
#include <link.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "boundary/stack_trace.h"
#include "relay/protocol.h"

namespace vorn_host {
namespace relay {

namespace {

// A module's name as the handler sends it, at most this long.
constexpr size_t sent_name_limit = 1024;
// The frame's header, its flag and count, then each frame's name and offset.
constexpr size_t message_room = 5 + 1 + 4 + stack_frame_limit * (4 + sent_name_limit + 8);

channel* to_parent = nullptr;
std::vector<uint8_t>* message = nullptr;  // capacity message_room, reserved once
pid_t module_thread = 0;
std::atomic<bool> sending{false};
// The alternate stack the handlers run on (a stack overflow in the module
// leaves none of its own).
alignas(16) char signal_stack[256 * 1024];

const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

uintptr_t interrupted_at(void* context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// The loaded object holding an address: its name ("" for the relay's own
// program) and the address within it.
struct found_module {
    uintptr_t address = 0;
    bool found = false;
    bool program = false;
    const char* name = "";
    uintptr_t offset = 0;
};

int find_module(struct dl_phdr_info* info, size_t, void* data) {
    found_module* f = static_cast<found_module*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD) continue;
        const uintptr_t begin = info->dlpi_addr + p.p_vaddr;
        if (f->address < begin || f->address - begin >= p.p_memsz) continue;
        f->found = true;
        f->name = info->dlpi_name ? info->dlpi_name : "";
        f->program = f->name[0] == '\0';
        f->offset = f->address - info->dlpi_addr;
        return 1;
    }
    return 0;
}

void put(uint8_t*& at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(v >> (8 * i));
}

// Walks the stack from the interrupted instruction and sends it: the
// frames up to the first of the relay's own program (the driver, the loop,
// main), which are vorn-host's, not the component's.
void send_stack(bool crashed, void* context) {
    if (!to_parent || !message || sending.exchange(true)) return;
    void* pcs[stack_frame_limit + 32];
    const int taken = backtrace(pcs, static_cast<int>(sizeof pcs / sizeof pcs[0]));
    const uintptr_t pc = interrupted_at(context);
    // The handler's own frames and the signal's trampoline come first.
    int first = -1;
    for (int i = 0; i < taken; ++i) {
        if (reinterpret_cast<uintptr_t>(pcs[i]) == pc) {
            first = i;
            break;
        }
    }
    uintptr_t frames[stack_frame_limit];
    size_t count = 0;
    if (first < 0) {
        if (pc != 0) frames[count++] = pc;
    } else {
        for (int i = first; i < taken && count < stack_frame_limit; ++i) frames[count++] = reinterpret_cast<uintptr_t>(pcs[i]);
    }

    message->resize(message_room);  // within the reserved capacity: no allocation
    uint8_t* const begin = message->data();
    uint8_t* at = begin + 5;
    put(at, crashed ? 1 : 0, 1);
    uint8_t* const count_at = at;
    at += 4;
    uint32_t sent = 0;
    for (size_t i = 0; i < count; ++i) {
        found_module m;
        m.address = frames[i];
        dl_iterate_phdr(&find_module, &m);
        if (m.found && m.program) break;
        const size_t length = m.found ? strnlen(m.name, sent_name_limit) : 0;
        put(at, length, 4);
        std::memcpy(at, m.name, length);
        at += length;
        put(at, m.found ? m.offset : frames[i], 8);
        ++sent;
    }
    uint8_t* c = count_at;
    put(c, sent, 4);
    uint8_t* head = begin;
    put(head, static_cast<uint8_t>(frame_type::stack), 1);
    put(head, static_cast<uint64_t>(at - begin - 5), 4);
    message->resize(static_cast<size_t>(at - begin));
    to_parent->send(*message);
    sending.store(false);
}

void on_crash(int signal, siginfo_t*, void* context) {
    const int saved = errno;
    send_stack(true, context);
    // The signal goes on, as if nothing had caught it: the process ends by it.
    std::signal(signal, SIG_DFL);
    raise(signal);
    errno = saved;
}

void on_request(int signal, siginfo_t*, void* context) {
    const int saved = errno;
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    if (self != module_thread) {
        // Another thread took it: the call runs in the module's thread.
        syscall(SYS_tgkill, getpid(), module_thread, signal);
    } else {
        send_stack(false, context);
    }
    errno = saved;
}

}  // namespace

void capture_stacks(channel& ch) {
    to_parent = &ch;
    message = new std::vector<uint8_t>();
    message->reserve(message_room);
    module_thread = static_cast<pid_t>(syscall(SYS_gettid));
    // backtrace loads its unwinder on its first use: here, not in a handler.
    void* warm[4];
    backtrace(warm, 4);

    stack_t alternate{};
    alternate.ss_sp = signal_stack;
    alternate.ss_size = sizeof signal_stack;
    sigaltstack(&alternate, nullptr);

    struct sigaction crash{};
    crash.sa_sigaction = &on_crash;
    crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&crash.sa_mask);
    for (int s : fatal_signals) sigaction(s, &crash, nullptr);

    struct sigaction request{};
    request.sa_sigaction = &on_request;
    request.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&request.sa_mask);
    sigaction(stack_request_signal(), &request, nullptr);
}

}  // namespace relay
}  // namespace vorn_host
