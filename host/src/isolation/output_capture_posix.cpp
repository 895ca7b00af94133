/*
 * Drains a child's two output pipes on a background thread. loop() sleeps in poll() and calls
 * collect() when something arrives; take() and before_load() run the same collect() on their
 * caller's thread, so lock_ guards the pipe descriptors as well as the kept text. capture_pipes()
 * makes the descriptors non-blocking before start(), or a read could wait with the lock held. The
 * destructor wakes and joins the thread before it closes them.
 */
#include "isolation/output_capture.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vorn_host {

namespace {

// Bytes read from one pipe in one collect(): a child that writes faster than
// the host reads cannot hold take() in its loop.
constexpr size_t read_budget = 1u << 20;

class pipe_capture : public output_capture {
public:
    pipe_capture(int out_fd, int err_fd, int wake_read, int wake_write)
        : fds_{out_fd, err_fd}, wake_{wake_read, wake_write} {}

    ~pipe_capture() override {
        // Not joinable when start() failed; then only the descriptors are left to close.
        if (thread_.joinable()) {
            const char stop = 1;
            while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
            }
            thread_.join();
        }
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
        close(wake_[0]);
        close(wake_[1]);
    }

    bool start() {
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

protected:
    void collect() override {
        char block[16384];
        for (int s = 0; s < 2; ++s) {
            if (fds_[s] < 0) continue;
            size_t read_now = 0;
            // One block is 16 KiB, so 64 full blocks reach the budget and the other pipe gets its
            // turn.
            while (read_now < read_budget) {
                const ssize_t got = read(fds_[s], block, sizeof block);
                if (got > 0) {
                    add(static_cast<stream>(s), block, static_cast<size_t>(got));
                    read_now += static_cast<size_t>(got);
                    continue;
                }
                if (got < 0 && errno == EINTR) continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                // The end (every writer closed it) or a broken pipe.
                close(fds_[s]);
                fds_[s] = -1;
                break;
            }
        }
    }

private:
    void loop() {
        while (true) {
            pollfd p[3];
            nfds_t n = 0;
            p[n++] = pollfd{wake_[0], POLLIN, 0};
            {
                // Copied under the lock, since a collect() from take() may set a descriptor to -1.
                // The lock is released before poll(), or take() would wait until the child writes.
                std::lock_guard<std::mutex> hold(lock_);
                for (int fd : fds_) {
                    if (fd >= 0) p[n++] = pollfd{fd, POLLIN, 0};
                }
            }
            if (poll(p, n, -1) < 0 && errno != EINTR) return;
            if (p[0].revents != 0) return;
            std::lock_guard<std::mutex> hold(lock_);
            collect();
        }
    }

    int fds_[2];
    int wake_[2];
    std::thread thread_;
};

}  // namespace

std::unique_ptr<output_capture> capture_pipes(int out_fd, int err_fd) {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        if (out_fd >= 0) close(out_fd);
        if (err_fd >= 0) close(err_fd);
        return nullptr;
    }
    for (int fd : {out_fd, err_fd}) {
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    std::unique_ptr<pipe_capture> capture(new pipe_capture(out_fd, err_fd, wake[0], wake[1]));
    // The capture owns all four descriptors by now, so destroying it here closes them.
    if (!capture->start()) return nullptr;
    return capture;
}

}  // namespace vorn_host
