// vorn-relay: the child process vorn-host plays a module in. Holds the
// module and the relay and nothing else; started by vorn-host as
//   vorn-relay --channel FD [--module FD] [--sandbox [--writable DIR]...]
// with the channel's shared area on the inherited descriptor FD, the module
// file vorn-host inspected open on the second (loaded by that descriptor,
// never by its name again), and, with --sandbox, in the sandbox of
// isolation/sandbox.h. vorn-relay --sandbox-probe only enters the sandbox
// and says on standard output why it could not. Not meant to be run by hand.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "isolation/sandbox.h"
#include "relay/channel.h"
#include "relay/relay_loop.h"
#include "relay/relay_status.h"
#include "relay/stack_capture.h"

namespace {

// A descriptor number in text, or -1.
int descriptor(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < 3 || value > 1 << 20) return -1;
    return static_cast<int>(value);
}

// The PID namespace this process is in (its inode), 0 when unknown.
ino_t pid_namespace() {
    struct stat facts;
    return stat("/proc/self/ns/pid", &facts) == 0 ? facts.st_ino : 0;
}

int usage() {
    std::fprintf(stderr, "vorn-relay: started by vorn-host only (usage: vorn-relay --channel FD [--module FD] "
                         "[--sandbox [--writable DIR]...])\n");
    return vorn_host::relay::relay_no_channel;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build of the relay: its handler of the fatal signals would take
// the module's crash (and end the process with an exit status of its own);
// the relay's handler, which sends the stack, is allowed to take its place.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allow_user_segv_handler=1";
}
#endif

int main(int argc, char** argv) {
    using namespace vorn_host::relay;
    if (argc == 2 && std::strcmp(argv[1], "--sandbox-probe") == 0) {
        vorn_host::sandbox_plan plan;
        plan.report_fd = 1;
        std::string why;
        if (!vorn_host::enter_sandbox(plan, why)) {
            std::printf("%s\n", why.c_str());
            return relay_no_sandbox;
        }
        _exit(0);
    }
    if (argc < 3 || std::strcmp(argv[1], "--channel") != 0) return usage();
    const long handle = descriptor(argv[2]);
    if (handle < 0) {
        std::fprintf(stderr, "vorn-relay: --channel %s is no descriptor\n", argv[2]);
        return relay_no_channel;
    }
    int module_fd = -1;
    bool sandboxed = false;
    vorn_host::sandbox_plan plan;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc && descriptor(argv[i + 1]) >= 0) {
            module_fd = descriptor(argv[++i]);
        } else if (std::strcmp(argv[i], "--sandbox") == 0) {
            sandboxed = true;
        } else if (std::strcmp(argv[i], "--writable") == 0 && i + 1 < argc) {
            plan.writable.push_back(argv[++i]);
        } else {
            return usage();
        }
    }
    // Ends with vorn-host, should vorn-host end first.
    const pid_t host = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != host) _exit(relay_parent_gone);
    const ino_t host_pid_namespace = pid_namespace();
    if (sandboxed) {
        plan.forwarded_signal = stack_request_signal();
        std::string why;
        if (!vorn_host::enter_sandbox(plan, why)) {
            std::fprintf(stderr, "vorn-relay: sandbox: %s\n", why.c_str());
            return relay_no_sandbox;
        }
    }
    // Inside the sandbox the parent is the namespace's first process, and
    // it ends with vorn-host.
    const pid_t parent = getppid();

    std::unique_ptr<channel> ch = child_channel(static_cast<int>(handle));
    if (!ch) {
        std::fprintf(stderr, "vorn-relay: descriptor %ld is no channel\n", handle);
        return relay_no_channel;
    }
    // Nothing of vorn-host's is left open for the module to write into but
    // the module file itself (read-only), moved to the lowest free number.
    if (module_fd >= 0 && module_fd != 3) {
        if (dup2(module_fd, 3) != 3) return relay_no_channel;
        close(module_fd);
    }
    const unsigned first_closed = module_fd >= 0 ? 4u : 3u;
#if defined(SYS_close_range)
    if (syscall(SYS_close_range, first_closed, ~0u, 0u) != 0)
#endif
    {
        const long most = sysconf(_SC_OPEN_MAX);
        for (long fd = first_closed; fd < (most > 0 && most < 65536 ? most : 65536); ++fd) close(static_cast<int>(fd));
    }
    // A crash, or vorn-host's asking, sends the module's stack.
    capture_stacks(*ch);
    std::function<bool()> parent_there = [parent] { return getppid() == parent; };
    // In the sandbox every process but its first is the relay's or the
    // module's: once the module is unloaded, any other is a helper it left,
    // ended here and told (kill(-1) reaches neither the caller nor the first).
    // Only in a PID namespace of its own, proven so: outside one kill(-1)
    // would reach every process of the user.
    std::function<bool()> end_helpers;
    const ino_t own = pid_namespace();
    if (sandboxed && host_pid_namespace != 0 && own != 0 && own != host_pid_namespace) {
        end_helpers = [] { return kill(-1, SIGKILL) == 0; };
    }
    const int status = answer_parent(*ch, parent_there, end_helpers);
    std::fflush(nullptr);
    _exit(status);  // the module is unloaded already; nothing else of it runs
}
