// The host's side of the sandbox (isolation/sandbox.h): asking the relay
// once whether the kernel lets it in, and vorn-host's own hardening.
#include "isolation/sandbox.h"

#include <mutex>

#include <sys/prctl.h>

#include "isolation/child_process.h"
#include "util/signal_name.h"

namespace vorn_host {

void harden_self() {
    // Not dumpable: /proc/<vorn-host>/mem and ptrace need CAP_SYS_PTRACE in
    // vorn-host's own user namespace, which a sandboxed module never has.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

namespace {

std::string probe(const std::string& relay) {
    std::string why;
    piped_child started = start_piped_child(relay, {"--sandbox-probe"}, why);
    if (!started.process) return why;
    const auto deadline = child_process::clock::now() + std::chrono::seconds(20);
    std::string said;
    uint8_t chunk[512];
    size_t got = 0;
    while (said.size() < 4096 && started.pipe->read(chunk, sizeof chunk, got, &deadline) == byte_pipe::result::done) {
        said.append(reinterpret_cast<const char*>(chunk), got);
    }
    if (!started.process->wait_until(deadline)) {
        started.process->end_group();
        return "the relay did not enter its sandbox within 20 s";
    }
    const child_process::ending how = started.process->how();
    if (how.exited && how.code == 0) return "";
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    const std::string prefix = "vorn-relay: sandbox: ";
    if (said.compare(0, prefix.size(), prefix) == 0) said.erase(0, prefix.size());
    if (said.empty()) {
        said = how.exited ? "the relay's probe ended with exit status " + std::to_string(how.code)
                          : "the relay's probe ended with " + signal_name(how.signal);
    }
    return said;
}

}  // namespace

bool sandbox_available(const std::string& relay, std::string& why) {
    static std::mutex guard;
    static bool asked = false;
    static std::string refusal;
    std::lock_guard<std::mutex> hold(guard);
    if (!asked) {
        refusal = probe(relay);
        asked = true;
    }
    why = refusal;
    return refusal.empty();
}

}  // namespace vorn_host
