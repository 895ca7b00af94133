/*
 * Starts children with posix_spawn, each leading a new process group, and exchanges bytes with
 * them over non-blocking pipes. The start functions open the descriptors a child needs, pass them
 * to spawn and then close the host's copies of the child's ends. A posix_child reaps its process
 * in running(), on which wait_until and end_group rest and which fills in what how() returns.
 * fd_pipe tries a transfer first, then checks the deadline, then polls for a short slice and tries
 * again.
 */
#include "isolation/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorn_host {

namespace {

// reaped_ goes from false to true once. After that the system may give the pid to another process,
// so waitpid and signals to the single pid are held back by it.
class posix_child : public child_process {
public:
    explicit posix_child(pid_t pid) : pid_(pid) {}
    ~posix_child() override {
        // A child already reaped gets no group kill here: processes it left behind run on unless
        // the caller calls end_group itself.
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
        // Also set when waitpid fails, as with ECHILD for a child reaped elsewhere. how_ then
        // keeps its defaults: exited false and signal 0.
        reaped_ = true;
        if (got == pid_) record(status);
        return false;
    }

    bool wait_until(clock::time_point deadline) override {
        // Polled: waitpid itself has no deadline.
        auto pause = std::chrono::microseconds(50);
        while (running()) {
            // Checked after running(), so a child that has ended gives true even when the deadline
            // has passed.
            if (clock::now() >= deadline) return false;
            std::this_thread::sleep_for(pause);
            // The pause goes 50, 100, 200 and so on to 3200 and then 6400 microseconds, where it
            // stays: quick to notice a short run, cheap for a long one.
            if (pause < std::chrono::milliseconds(5)) pause *= 2;
        }
        return true;
    }

    // Signal 0 sends nothing and only tests whether the group has a member. An unreaped child is
    // itself a member, so the answer is about its helpers only after running() has returned false.
    bool left_processes() override { return kill(-pid_, 0) == 0; }
    bool send_signal(int signal) override { return !reaped_ && kill(pid_, signal) == 0; }

    void end_group() override {
        // Sent even when the child is reaped, since its helpers may still be in the group.
        kill(-pid_, SIGKILL);
        if (!reaped_) {
            // Reaches a child that has moved itself to another group, which the group kill misses.
            kill(pid_, SIGKILL);
            wait_until(clock::now() + std::chrono::seconds(5));
        }
    }

    ending how() const override { return how_; }

private:
    // An exit with code 3 gives exited true and code 3; a death by SIGKILL leaves exited false and
    // sets signal to 9.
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

namespace {

// Spawns program in a new process group, standard input from in_fd (or
// /dev/null for -1), standard output to out_fd (or the host's standard error
// for -1), standard error to err_fd (or the host's for -1), and extra as
// descriptor 3 (none for -1).
std::unique_ptr<child_process> spawn(const std::string& program, const std::vector<std::string>& args, int in_fd,
                                     int out_fd, int err_fd, int extra, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Must come before descriptor 2 is replaced: with out_fd -1 this copies the host's standard
    // error, and after the next action it would copy err_fd instead.
    posix_spawn_file_actions_adddup2(&actions, out_fd >= 0 ? out_fd : 2, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (extra >= 0) posix_spawn_file_actions_adddup2(&actions, extra, 3);
    // Group 0 means a new group numbered like the child's pid, which is what lets posix_child
    // address it as -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    // Ignored signals and the signal mask survive exec. Resetting both keeps the host's own signal
    // handling from making a child deaf to SIGTERM or SIGPIPE.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The attributes set above have no effect without their flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must not change or go away before posix_spawn
    // returns.
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns the error number itself and does not search PATH: a program without a slash is
    // looked for in the current directory.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        error = "cannot start " + program + ": " + std::strerror(failed);
        return nullptr;
    }
    return std::unique_ptr<child_process>(new posix_child(pid));
}

// Milliseconds left until deadline for poll (-1: no deadline), at most a
// second so that a wait of poll's own is never long.
int poll_slice(const byte_pipe::clock::time_point* deadline) {
    if (!deadline) return 1000;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - byte_pipe::clock::now()).count();
    if (left <= 0) return 0;
    // The cast drops the fraction, so one is added: with 2.7 ms left, left is 2 and poll may wait
    // 3, past the deadline and not just short of it.
    return left < 1000 ? static_cast<int>(left) + 1 : 1000;
}

// The host's ends of a child's two pipes, both non-blocking.
class fd_pipe : public byte_pipe {
public:
    fd_pipe(int to_child, int from_child) : to_(to_child), from_(from_child) {}
    ~fd_pipe() override {
        close(to_);
        close(from_);
    }

    result write(const uint8_t* data, size_t size, const clock::time_point* deadline) override {
        // A write to a pipe whose reader is gone raises SIGPIPE: blocked for
        // the write, and a pending one taken before it is unblocked.
        sigset_t pipe_signal, before;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
        result r = result::done;
        while (size > 0) {
            const ssize_t put = ::write(to_, data, size);
            if (put > 0) {
                // A pipe may take only part: of 100000 bytes, if 65536 go in, the next round
                // offers the remaining 34464.
                data += put;
                size -= static_cast<size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                r = result::closed;
                break;
            }
            // Reached only when the pipe is full, so even a deadline already past allows one
            // attempt. After timed_out, part of the data may have been sent.
            if (deadline && clock::now() >= *deadline) {
                r = result::timed_out;
                break;
            }
            pollfd p{to_, POLLOUT, 0};
            poll(&p, 1, poll_slice(deadline));
        }
        if (r == result::closed) {
            const timespec none{0, 0};
            // The zero timeout makes this return at once if the failed write raised no signal.
            sigtimedwait(&pipe_signal, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return r;
    }

    result read(uint8_t* into, size_t size, size_t& got, const clock::time_point* deadline) override {
        got = 0;
        while (true) {
            const ssize_t n = ::read(from_, into, size);
            if (n > 0) {
                got = static_cast<size_t>(n);
                return result::done;
            }
            // size must be at least 1: a read of 0 bytes also returns 0 and would pass for the end
            // of the stream.
            if (n == 0) return result::closed;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return result::closed;
            if (deadline && clock::now() >= *deadline) return result::timed_out;
            pollfd p{from_, POLLIN, 0};
            poll(&p, 1, poll_slice(deadline));
        }
    }

private:
    int to_;
    int from_;
};

// A pipe for a child's output: the host's end in ends[0], the child's end,
// moved above the standard descriptors (so that dup2 onto 0, 1 and 2 never
// meets one there already), in ends[1]; both close-on-exec.
bool output_pipe(int ends[2], std::string& error) {
    int made[2];
    if (pipe2(made, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to a child process: ") + std::strerror(errno);
        return false;
    }
    ends[0] = made[0];
    ends[1] = fcntl(made[1], F_DUPFD_CLOEXEC, 10);
    close(made[1]);
    if (ends[1] < 0) {
        error = std::string("cannot pass a pipe to a child process: ") + std::strerror(errno);
        close(ends[0]);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<child_process> start_child(const std::string& program, const std::vector<std::string>& args,
                                           int handle, std::string& error, std::unique_ptr<output_capture>* output) {
    // The handle goes to descriptor 3 by dup2, which clears close-on-exec;
    // a handle that is 3 already is moved away first.
    int moved = fcntl(handle, F_DUPFD_CLOEXEC, 10);
    close(handle);
    if (moved < 0) {
        error = std::string("cannot pass a descriptor to a child process: ") + std::strerror(errno);
        return nullptr;
    }
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (output && (!output_pipe(out, error) || !output_pipe(err, error))) {
        for (int fd : {moved, out[0], out[1]}) {
            if (fd >= 0) close(fd);
        }
        return nullptr;
    }
    std::unique_ptr<child_process> child = spawn(program, args, -1, out[1], err[1], moved, error);
    close(moved);
    if (!output) return child;
    // While the host held these write ends, the reading ends would never come to end of file, even
    // with the child gone.
    close(out[1]);
    close(err[1]);
    if (!child) {
        close(out[0]);
        close(err[0]);
        return child;
    }
    *output = capture_pipes(out[0], err[0]);
    if (!*output) {
        error = "cannot start a thread to read a child process's output";
        return nullptr;  // the child is ended with its group
    }
    return child;
}

piped_child start_piped_child(const std::string& program, const std::vector<std::string>& args, std::string& error,
                              bool capture) {
    piped_child started;
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to a child process: ") + std::strerror(errno);
        return started;
    }
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to a child process: ") + std::strerror(errno);
        close(to_child[0]);
        close(to_child[1]);
        return started;
    }
    // The child's ends are above the standard descriptors, so that dup2 onto
    // 0 and 1 never meets one of them there already.
    int child_in = fcntl(to_child[0], F_DUPFD_CLOEXEC, 10);
    int child_out = fcntl(from_child[1], F_DUPFD_CLOEXEC, 10);
    close(to_child[0]);
    close(from_child[1]);
    int err[2] = {-1, -1};
    // A failed output_pipe has already set error, and err_made keeps the general message below
    // from replacing it.
    const bool err_made = !capture || output_pipe(err, error);
    if (child_in >= 0 && child_out >= 0 && err_made) {
        started.process = spawn(program, args, child_in, child_out, err[1], -1, error);
    } else if (err_made) {
        error = std::string("cannot pass a pipe to a child process: ") + std::strerror(errno);
    }
    // With its own copy of child_out open the host would never read end of file, and with child_in
    // open a write would not fail once the child is gone.
    if (child_in >= 0) close(child_in);
    if (child_out >= 0) close(child_out);
    if (err[1] >= 0) close(err[1]);
    if (started.process && capture) {
        started.output = capture_pipes(-1, err[0]);
        // From here the descriptor counts as handed to capture_pipes, even if that returned null;
        // -1 keeps the cleanup below from closing it.
        err[0] = -1;
        if (!started.output) {
            error = "cannot start a thread to read a child process's output";
            started.process.reset();  // ended with its group
        }
    }
    if (!started.process) {
        if (err[0] >= 0) close(err[0]);
        close(to_child[1]);
        close(from_child[0]);
        return started;
    }
    // fd_pipe needs this, or a read or write could block past its deadline. Each end of a pipe has
    // flags of its own, so the child's ends stay blocking.
    fcntl(to_child[1], F_SETFL, fcntl(to_child[1], F_GETFL) | O_NONBLOCK);
    fcntl(from_child[0], F_SETFL, fcntl(from_child[0], F_GETFL) | O_NONBLOCK);
    started.pipe.reset(new fd_pipe(to_child[1], from_child[0]));
    return started;
}

std::unique_ptr<child_process> start_quiet_child(const std::string& program, const std::vector<std::string>& args,
                                                 std::string& error) {
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) {
        error = std::string("cannot open /dev/null: ") + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<child_process> child = spawn(program, args, -1, nowhere, nowhere, -1, error);
    // The child has its own copies by now, and on failure nothing else uses it.
    close(nowhere);
    return child;
}

std::string program_beside_self(const std::string& name) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // Without a readable /proc link the bare name is returned. readlink adds no terminating zero,
    // so the string is built from length.
    if (length <= 0) return name;
    std::string path(self, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    // For "/opt/bin/vorn-host" slash is 8, the first 9 characters are "/opt/bin/", and the name
    // "relay" gives "/opt/bin/relay".
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

}  // namespace vorn_host
