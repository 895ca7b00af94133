#include "isolation/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorn_host {

namespace {

class posix_child : public child_process {
public:
    explicit posix_child(pid_t pid) : pid_(pid) {}
    ~posix_child() override {
        if (!reaped_) end_group();
    }

    bool running() override {
        if (reaped_) return false;
        int status = 0;
        pid_t got;
        do {
            got = waitpid(pid_, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got == 0) return true;
        reaped_ = true;
        if (got == pid_) record(status);
        return false;
    }

    bool wait_until(clock::time_point deadline) override {
        // Polled: waitpid itself has no deadline.
        auto pause = std::chrono::microseconds(50);
        while (running()) {
            if (clock::now() >= deadline) return false;
            std::this_thread::sleep_for(pause);
            if (pause < std::chrono::milliseconds(5)) pause *= 2;
        }
        return true;
    }

    bool left_processes() override { return kill(-pid_, 0) == 0; }

    void end_group() override {
        kill(-pid_, SIGKILL);
        if (!reaped_) {
            kill(pid_, SIGKILL);
            wait_until(clock::now() + std::chrono::seconds(5));
        }
    }

    ending how() const override { return how_; }

private:
    void record(int status) {
        if (WIFEXITED(status)) {
            how_.exited = true;
            how_.code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            how_.signal = WTERMSIG(status);
        }
    }

    pid_t pid_;
    bool reaped_ = false;
    ending how_;
};

}  // namespace

std::unique_ptr<child_process> start_child(const std::string& program, const std::vector<std::string>& args,
                                           int handle, std::string& error) {
    // The handle goes to descriptor 3 by dup2, which clears close-on-exec;
    // a handle that is 3 already is moved away first.
    int moved = fcntl(handle, F_DUPFD_CLOEXEC, 10);
    close(handle);
    if (moved < 0) {
        error = std::string("cannot pass a descriptor to a child process: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_adddup2(&actions, moved, 3);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(moved);
    if (failed != 0) {
        error = "cannot start " + program + ": " + std::strerror(failed);
        return nullptr;
    }
    return std::unique_ptr<child_process>(new posix_child(pid));
}

std::string program_beside_self(const std::string& name) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return name;
    std::string path(self, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

std::string signal_name(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGBUS: return "SIGBUS";
    case SIGKILL: return "SIGKILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGPIPE: return "SIGPIPE";
    case SIGSYS: return "SIGSYS";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGALRM: return "SIGALRM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "signal " + std::to_string(signal);
    }
}

}  // namespace vorn_host
