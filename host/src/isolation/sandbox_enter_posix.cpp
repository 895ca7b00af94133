// The relay's side of the sandbox (isolation/sandbox.h): namespaces by
// unshare(2), the mounts, and the seccomp filter by libseccomp.
#include "isolation/sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_host {

namespace {

// The exit status of a process that found a step refused (the relay's
// relay_no_sandbox).
constexpr int refused_status = 94;

bool write_file(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t put = write(fd, text.data(), text.size());
    close(fd);
    return put == static_cast<ssize_t>(text.size());
}

std::string failed(const std::string& step) { return step + ": " + std::strerror(errno); }

// Writes why to fd and ends the process with refused_status.
[[noreturn]] void refuse(int fd, const std::string& why) {
    const std::string line = "vorn-relay: sandbox: " + why + "\n";
    if (write(fd, line.data(), line.size()) < 0) {
        // nothing more to say it with
    }
    _exit(refused_status);
}

// Ends this process as status says its child ended: by the same exit code,
// or by the same signal (without a core of its own).
[[noreturn]] void end_as(int status) {
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal_number = WTERMSIG(status);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        std::signal(signal_number, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal_number);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        kill(getpid(), signal_number);
        _exit(128 + signal_number);
    }
    _exit(refused_status);
}

// Where the forwarded signal goes from this process (0: nowhere).
volatile sig_atomic_t forward_to = 0;

void forward(int signal_number) {
    const int saved = errno;
    if (forward_to > 0) kill(static_cast<pid_t>(forward_to), signal_number);
    errno = saved;
}

// From now on the forwarded signal (if any) goes on to child.
void forward_signal_to(int signal_number, pid_t child) {
    if (signal_number <= 0) return;
    forward_to = child;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &forward;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

pid_t wait_for(pid_t child, int& status) {
    pid_t got;
    do {
        got = waitpid(child, &status, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

// The mount points of this mount namespace, from /proc/self/mountinfo (its
// fifth field, with \ooo escapes undone).
std::vector<std::string> mount_points() {
    std::vector<std::string> points;
    FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (!table) return points;
    char line[8192];
    while (std::fgets(line, sizeof line, table)) {
        const char* at = line;
        for (int field = 0; field < 4 && at; ++field) {
            at = std::strchr(at, ' ');
            if (at) ++at;
        }
        if (!at) continue;
        std::string point;
        for (; *at && *at != ' ' && *at != '\n'; ++at) {
            if (at[0] == '\\' && at[1] >= '0' && at[1] <= '3' && at[2] >= '0' && at[2] <= '7' && at[3] >= '0' &&
                at[3] <= '7') {
                point += static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
                at += 3;
            } else {
                point += *at;
            }
        }
        points.push_back(point);
    }
    std::fclose(table);
    return points;
}

// The flags a remount of the mount at path must keep: in a user namespace
// the kernel refuses a remount that would drop one the mount was given
// outside it.
unsigned long kept_flags(const char* path) {
    struct statvfs facts;
    if (statvfs(path, &facts) != 0) return 0;
    unsigned long flags = 0;
    if (facts.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (facts.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (facts.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (facts.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (facts.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (facts.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    return flags;
}

bool under(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

void make_folders(const std::string& path) {
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos) return;
    }
}

// A bind, a remount and a change of propagation take no file system type:
// the kernel reads none, but a checker of every system call argument (a
// memory checker) wants a text there.
const char* const no_type = "none";

// What was in /tmp stays there, read-only, under an overlay whose upper
// layer is the private tmpfs: a module kept or built under /tmp finds its own
// libraries by the paths it was linked with, and what it writes there stays
// in the sandbox. A kernel without overlays in a user namespace leaves /tmp
// read-only as the rest, with no scratch folder.
void private_tmp_over(int given_tmp) {
    if (given_tmp < 0) return;
    mkdir("/tmp/upper", 01777);
    chmod("/tmp/upper", 01777);
    mkdir("/tmp/work", 0700);
    const std::string options = "lowerdir=/proc/self/fd/" + std::to_string(given_tmp) +
                                ",upperdir=/tmp/upper,workdir=/tmp/work";
    if (mount("overlay", "/tmp", "overlay", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        umount2("/tmp", MNT_DETACH);
    }
    close(given_tmp);
}

// The mounts, in the namespace's first process (before the new /proc, which
// needs the PID namespace): every mount read-only, a private /tmp, the
// writable folders bound back over themselves, the namespace's own /proc.
// Empty when made, else why not.
std::string make_mounts(const std::vector<std::string>& asked) {
    if (mount(nullptr, "/", no_type, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("making / private");
    // The folders, by descriptor: the private /tmp may hide them by name.
    std::vector<std::string> writable;
    std::vector<int> held;
    for (const std::string& folder : asked) {
        char* full = realpath(folder.c_str(), nullptr);
        if (!full) continue;
        const int fd = open(full, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            writable.push_back(full);
            held.push_back(fd);
        }
        std::free(full);
    }
    // The /tmp the module was given, by descriptor: the private one is laid
    // over it.
    const int given_tmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    char* here = getcwd(nullptr, 0);
    for (const std::string& point : mount_points()) {
        if (under(point, "/proc")) continue;  // replaced below
        // A mount the kernel will not remount (one hidden under another)
        // stays as it is.
        mount(nullptr, point.c_str(), no_type, MS_REMOUNT | MS_BIND | MS_RDONLY | kept_flags(point.c_str()), nullptr);
    }
    struct statvfs root;
    if (statvfs("/", &root) != 0 || !(root.f_flag & ST_RDONLY)) {
        std::free(here);
        return "the file system could not be made read-only";
    }
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=512m") != 0) {
        std::free(here);
        if (given_tmp >= 0) close(given_tmp);
        return failed("mounting a private /tmp");
    }
    private_tmp_over(given_tmp);
    for (size_t i = 0; i < writable.size(); ++i) {
        if (under(writable[i], "/tmp")) make_folders(writable[i]);
        const std::string source = "/proc/self/fd/" + std::to_string(held[i]);
        if (mount(source.c_str(), writable[i].c_str(), no_type, MS_BIND | MS_REC, nullptr) != 0 ||
            mount(nullptr, writable[i].c_str(), no_type, MS_REMOUNT | MS_BIND | kept_flags(writable[i].c_str()),
                  nullptr) != 0) {
            std::free(here);
            return failed("binding " + writable[i] + " writable");
        }
        close(held[i]);
    }
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        std::free(here);
        return failed("mounting a private /proc");
    }
    // The working folder again by name: a folder bound over it is the one
    // to work in.
    if (here && chdir(here) != 0) {
        // it stays where it was
    }
    std::free(here);
    return "";
}

// The system calls no module needs and an escape would: each fails with
// EPERM. A name this libseccomp or this architecture does not know is left
// out.
const char* const denied_calls[] = {
#if !defined(__SANITIZE_ADDRESS__)
    // An AddressSanitizer build's LeakSanitizer stops the relay's threads by
    // ptrace when the module calls exit: there only the namespaces keep
    // vorn-host out of reach.
    "ptrace",
#endif
    "process_vm_readv", "process_vm_writev", "keyctl",      "add_key",   "request_key",
    "bpf",        "perf_event_open",  "mount",             "umount",      "umount2",   "pivot_root",
    "setns",      "unshare",          "open_by_handle_at", "kexec_load",  "init_module", "finit_module",
    "delete_module", "userfaultfd",   "fsopen",            "fsmount",     "fspick",    "move_mount",
    "open_tree",  "mount_setattr",
};

std::string load_filter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) return "libseccomp could not make a filter";
    // Without the speculation mitigations the kernel turns on for a
    // filtered process by default (they guard it from other processes, not
    // vorn-host from it, and slow every switch between relay and host to
    // a third of its speed). A kernel without the flag keeps them.
    seccomp_attr_set(filter, SCMP_FLTATR_CTL_SSB, 1);
    // A binary tree of the call numbers: every call the relay makes (a few
    // system calls for each message) passes the filter in a few tests, not
    // one for each call it denies. Older libseccomp keeps the list.
    seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
    for (const char* name : denied_calls) {
        const int number = seccomp_syscall_resolve_name(name);
        if (number == __NR_SCMP_ERROR) continue;
        if (seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), number, 0) != 0) {
            seccomp_release(filter);
            return std::string("libseccomp could not deny ") + name;
        }
    }
    const int loaded = seccomp_load(filter);
    seccomp_release(filter);
    if (loaded != 0) return std::string("loading the seccomp filter: ") + std::strerror(-loaded);
    return "";
}

}  // namespace

bool enter_sandbox(const sandbox_plan& plan, std::string& why) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS) != 0) {
        why = "the kernel refuses new namespaces (" + failed("unshare") + ")";
        return false;
    }
    write_file("/proc/self/setgroups", "deny");  // absent before Linux 3.19, where it needs no deny
    if (!write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
        why = "the kernel refuses a user id map (" + failed("uid_map") + ")";
        return false;
    }
    // The namespace's first process, told by the pipe's end when this one
    // is gone; it tells this one how the relay ended by another.
    int alive[2], told[2];
    if (pipe2(alive, O_CLOEXEC) != 0 || pipe2(told, O_CLOEXEC) != 0) {
        why = failed("pipe");
        return false;
    }
    // The forwarded signal waits (blocked) until each process knows where
    // it goes.
    sigset_t forwarded, before;
    sigemptyset(&forwarded);
    if (plan.forwarded_signal > 0) sigaddset(&forwarded, plan.forwarded_signal);
    sigprocmask(SIG_BLOCK, &forwarded, &before);
    const pid_t first = fork();
    if (first < 0) {
        why = failed("fork");
        return false;
    }
    if (first > 0) {
        // The outer process: ends as the relay inside did (or as the first
        // process did, when it ended before the relay began).
        close(alive[0]);
        close(told[1]);
        forward_signal_to(plan.forwarded_signal, first);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        int status = 0;
        const pid_t got = wait_for(first, status);
        int relay_status = 0;
        if (read(told[0], &relay_status, sizeof relay_status) == static_cast<ssize_t>(sizeof relay_status)) {
            end_as(relay_status);
        }
        if (got != first) _exit(refused_status);
        end_as(status);
    }
    // The first process of the PID namespace: ends with the outer process.
    close(told[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd gone{alive[0], POLLIN, 0};
    if (poll(&gone, 1, 0) != 0) _exit(refused_status);
    setsid();  // a session of its own: a kill(0, ...) in it reaches nothing outside
    const std::string mounts = make_mounts(plan.writable);
    if (!mounts.empty()) refuse(plan.report_fd, mounts);
    const pid_t relay = fork();
    if (relay < 0) refuse(plan.report_fd, failed("fork"));
    if (relay > 0) {
        // Waits for the relay and says how it ended; every other process of
        // the namespace ends with this one.
        forward_signal_to(plan.forwarded_signal, relay);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        int status = 0;
        if (wait_for(relay, status) != relay) _exit(refused_status);
        if (write(told[1], &status, sizeof status) != static_cast<ssize_t>(sizeof status)) _exit(refused_status);
        _exit(0);
    }
    close(alive[0]);
    close(told[1]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The relay takes the signal itself (its own handler, set later): the
    // default until then, and no longer blocked.
    if (plan.forwarded_signal > 0) std::signal(plan.forwarded_signal, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    const std::string filter = load_filter();
    if (!filter.empty()) refuse(plan.report_fd, filter);
    setenv("TMPDIR", "/tmp", 1);
    return true;
}

}  // namespace vorn_host
