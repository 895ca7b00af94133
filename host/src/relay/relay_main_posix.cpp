// vorn-relay: the child process vorn-host plays a module in. Holds the
// module and the relay and nothing else; started by vorn-host as
//   vorn-relay --channel FD
// with the channel's shared area on the inherited descriptor FD. Not meant to
// be run by hand.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "relay/channel.h"
#include "relay/relay_loop.h"
#include "relay/stack_capture.h"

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
    if (argc != 3 || std::strcmp(argv[1], "--channel") != 0) {
        std::fprintf(stderr, "vorn-relay: started by vorn-host only (usage: vorn-relay --channel FD)\n");
        return relay_no_channel;
    }
    const pid_t parent = getppid();
    // Ends with vorn-host, should vorn-host end first.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(relay_parent_gone);

    char* end = nullptr;
    const long handle = std::strtol(argv[2], &end, 10);
    if (!end || *end != '\0' || handle < 3 || handle > 1 << 20) {
        std::fprintf(stderr, "vorn-relay: --channel %s is no descriptor\n", argv[2]);
        return relay_no_channel;
    }
    std::unique_ptr<channel> ch = child_channel(static_cast<int>(handle));
    if (!ch) {
        std::fprintf(stderr, "vorn-relay: descriptor %ld is no channel\n", handle);
        return relay_no_channel;
    }
    // Nothing of vorn-host's is left open for the module to write into.
#if defined(SYS_close_range)
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
    {
        const long most = sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (most > 0 && most < 65536 ? most : 65536); ++fd) close(static_cast<int>(fd));
    }
    // A crash, or vorn-host's asking, sends the module's stack.
    capture_stacks(*ch);
    std::function<bool()> parent_there = [parent] { return getppid() == parent; };
    const int status = answer_parent(*ch, parent_there);
    std::fflush(nullptr);
    _exit(status);  // the module is unloaded already; nothing else of it runs
}
