// The live panel's HTTP server with limits that a few slow clients cannot
// wear out: every connection is served on its own worker, and
//
// - at most max_connections are served at once; one more is answered at
//   once with 503 and closed (and counted);
// - a request's headers must arrive within header_seconds of its first byte,
//   its body within body_seconds of its headers (a client that sends one byte
//   every few seconds is cut off at the deadline, not at each byte);
// - a kept-alive connection waits idle_seconds at most for its next request.
//
// A handler reaches its connection through current_connection() (the worker
// thread is the connection's): a stream marks itself unlimited and asks
// whether the page has gone, which a closed page says at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

#include <httplib.h>

namespace vorn_host::serve {

struct connection_limits {
    size_t max_connections = 32;
    double header_seconds = 5;
    double body_seconds = 10;
    double idle_seconds = 5;
    double write_seconds = 5;  // each write, as one chunk of a stream
};

class served_connection {
public:
    using clock = std::chrono::steady_clock;
    explicit served_connection(int fd) : fd_(fd) {}

    // The request's headers are in: its body gets its own deadline.
    void headers_read(double body_seconds);
    // No deadline for reads on this connection any more (a stream).
    void unlimited() { deadline_ = clock::time_point::max(); }
    // The peer closed its end (or the connection broke): a stream ends.
    bool peer_gone() const;

    int fd() const { return fd_; }
    clock::time_point deadline() const { return deadline_; }
    void set_deadline(clock::time_point at) { deadline_ = at; }

private:
    int fd_;
    clock::time_point deadline_ = clock::time_point::max();
};

// The connection the calling worker serves (null outside one).
served_connection* current_connection();

class guarded_server : public httplib::Server {
public:
    explicit guarded_server(connection_limits limits) : limits_(limits) {}

    const connection_limits& limits() const { return limits_; }
    size_t open_connections() const { return open_; }
    // Connections answered 503 because max_connections were open, and
    // requests cut off at a deadline.
    size_t turned_away() const { return turned_away_; }
    size_t cut_off() const { return cut_off_; }

private:
    bool process_and_close_socket(socket_t sock) override;

    connection_limits limits_;
    std::atomic<size_t> open_{0};
    std::atomic<size_t> turned_away_{0};
    std::atomic<size_t> cut_off_{0};
};

}  // namespace vorn_host::serve
