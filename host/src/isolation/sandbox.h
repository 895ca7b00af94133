// The relay child's sandbox on Linux: the kernel's namespaces and a seccomp
// filter (libseccomp) around the relay and the module in it.
//
//   user     a user namespace of its own: vorn-host's user id is mapped to
//            the same id inside, with no capability outside it
//   PID      a PID namespace of its own: vorn-host and every other process
//            outside it cannot be seen or signalled, and when the relay ends
//            the kernel ends everything the module started (setsid or not)
//   mount    every mount read-only, a private /proc, a private /tmp (the
//            scratch folder, TMPDIR) and the folders asked for writable
//   network  a network namespace of its own: no interface but a loopback
//            that is down
//   seccomp  ptrace, process_vm_readv/writev, the kernel keyring, bpf,
//            perf_event_open, module loading and the mount and namespace
//            calls fail with EPERM
//
// In the child, three processes: the relay as vorn-host started it (the
// outer process, in vorn-host's process group, which passes the inner
// relay's ending on as its own), the namespace's first process (its init:
// it waits for the relay and says how it ended) and the relay that loads the
// module.
//
// The host side (sandbox_probe_posix.cpp) asks once per process whether the
// kernel lets the relay in; the relay side (sandbox_enter_posix.cpp) enters.
#pragma once

#include <string>
#include <vector>

namespace vorn_host {

enum class sandbox_mode {
    automatic,  // the sandbox where the kernel allows it, else one warning and none
    required,   // the sandbox, or no run
    off,        // none
};

// "auto", "require" or "off"; false for any other word.
bool parse_sandbox_mode(const std::string& word, sandbox_mode& out);

// vorn-host itself: no core dump, and no process of its user (a module
// among them) may open its memory or trace it.
void harden_self();

// Whether the relay at relay can enter its sandbox here: asked once per
// process (the relay tries, with nothing to load, and says why not).
// False with why when the kernel refuses.
bool sandbox_available(const std::string& relay, std::string& why);

// What the run does about the sandbox, decided before the module loads.
struct sandbox_choice {
    bool use = false;      // relays start in the sandbox
    std::string warning;   // the one warning to print (auto, refused)
    std::string error;     // require, refused: why the run cannot be made
};
// For a module played by relay (windows: a DLL under wine, which plays
// without the sandbox: see docs/reference.md).
sandbox_choice choose_sandbox(sandbox_mode mode, bool windows, const std::string& relay);

// The relay's side: what the sandbox is made with.
struct sandbox_plan {
    std::vector<std::string> writable;  // folders the module may write (the panel folder); absent ones left out
    int report_fd = 2;                  // where a step refused after the namespaces is told
    int forwarded_signal = 0;           // a signal sent to the outer process is passed on to the relay (0: none)
};

// Enters the sandbox. Returns true in the relay that is to load the module,
// inside every namespace and under the filter; the calling process does not
// return (it waits for that relay and ends as it ended). False with why when
// the kernel refuses a step: in the calling process when it refused the
// namespaces (nothing changed then), else the process that found it writes why
// to plan.report_fd and exits with relay_no_sandbox (relay/relay_status.h).
bool enter_sandbox(const sandbox_plan& plan, std::string& why);

}  // namespace vorn_host
