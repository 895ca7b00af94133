/*
 * Serves each accepted connection on the worker that took it and enforces the limits on number and
 * time. process_and_close_socket counts the connection, then loops over its requests: it waits for
 * a first byte, sets the header deadline and lets httplib process the request through a
 * deadline_stream. The stream asks the served_connection for its deadline at each read, so a
 * handler that calls headers_read or unlimited through current_connection changes the reads that
 * follow. The counters are atomic because workers share them.
 */
#include "serve/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn_host::serve {

namespace {

using clock = served_connection::clock;

// Points at a local of process_and_close_socket, so it must be cleared before that function
// returns and the worker takes another socket.
thread_local served_connection* current = nullptr;

clock::time_point after(double seconds) {
    return clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits until fd is ready for events or deadline; false at the deadline or
// on an error.
bool wait_ready(int fd, short events, clock::time_point deadline) {
    for (;;) {
        const auto now = clock::now();
        if (now >= deadline) return false;
        // The cast truncates, so the added millisecond keeps a remainder of 0.4 ms from becoming a
        // zero timeout and a busy loop.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd p{fd, events, 0};
        // The cap of 60 s keeps a far deadline, such as time_point::max, within poll's int; the
        // loop then waits again.
        const int n = ::poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
        // A hang-up or error counts as ready, so that the recv or send that follows reports it.
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                         : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ip.clear();
    port = 0;
    if (got != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text))) ip = text;
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        if (::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text))) ip = text;
        port = ntohs(a->sin6_port);
    }
}

// A connection's stream: every read waits until the connection's deadline
// at most (and the per-read timeout), every write until its own.
class deadline_stream : public httplib::Stream {
public:
    deadline_stream(served_connection& c, double read_seconds, double write_seconds, std::atomic<size_t>& cut_off)
        : c_(c), read_seconds_(read_seconds), write_seconds_(write_seconds), cut_off_(cut_off) {}

    bool is_readable() const override { return wait_ready(c_.fd(), POLLIN, read_deadline()); }
    bool is_writable() const override { return wait_ready(c_.fd(), POLLOUT, after(write_seconds_)); }

    ssize_t read(char* ptr, size_t size) override {
        if (!wait_ready(c_.fd(), POLLIN, read_deadline())) {
            // A wait that ran into the per-read timeout alone is not counted, just one that
            // reached the connection's deadline.
            if (clock::now() >= c_.deadline()) ++cut_off_;
            return -1;
        }
        ssize_t n;
        do n = ::recv(c_.fd(), ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do n = ::send(c_.fd(), ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(c_.fd(), true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(c_.fd(), false, ip, port); }
    socket_t socket() const override { return c_.fd(); }

private:
    clock::time_point read_deadline() const {
        // With 5 s per read and 2 s left on the connection, the wait ends after 2 s.
        const auto each = after(read_seconds_);
        return each < c_.deadline() ? each : c_.deadline();
    }

    served_connection& c_;
    double read_seconds_;
    double write_seconds_;
    std::atomic<size_t>& cut_off_;
};

void close_connection(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void turn_away(int fd) {
    static const char body[] = "{\"ok\":false,\"error\":\"too many connections: try again\"}";
    std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                         "Retry-After: 1\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(sizeof(body) - 1) + "\r\n\r\n" + body;
    // The socket's buffer takes it whole; a peer that reads nothing loses it.
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close_connection(fd);
}

}  // namespace

void served_connection::headers_read(double body_seconds) { deadline_ = after(body_seconds); }

bool served_connection::peer_gone() const {
    pollfd p{fd_, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
    char byte;
    // Readable may simply mean more request bytes; the peek leaves them in the buffer, and a
    // result of 0 means the peer ended its stream.
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

served_connection* current_connection() { return current; }

bool guarded_server::process_and_close_socket(socket_t sock) {
    // fetch_add gives the count before this connection: with a maximum of 32, the 33rd sees 32,
    // takes its increment back and is turned away.
    if (open_.fetch_add(1) >= limits_.max_connections) {
        --open_;
        ++turned_away_;
        turn_away(sock);
        return false;
    }
    served_connection connection(sock);
    current = &connection;
    deadline_stream stream(connection, static_cast<double>(read_timeout_sec_) + read_timeout_usec_ / 1e6,
                           limits_.write_seconds, cut_off_);
    bool ok = true;
    for (size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
        // The next request's first byte (a server that ends stops the wait),
        // then its headers by their deadline.
        const auto idle_until = after(limits_.idle_seconds);
        bool ready = false;
        while (!ready && is_running() && clock::now() < idle_until) {
            // Waiting in slices of 0.1 s lets the loop look at is_running again soon after the
            // server is stopped.
            const auto slice = after(0.1);
            ready = wait_ready(sock, POLLIN, slice < idle_until ? slice : idle_until);
        }
        if (!ready) break;
        // Set after the first byte, so idle time is not charged to the headers; it also replaces
        // the body deadline left by the previous request.
        connection.set_deadline(after(limits_.header_seconds));
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed) break;
    }
    current = nullptr;
    close_connection(sock);
    --open_;
    return ok;
}

}  // namespace vorn_host::serve
