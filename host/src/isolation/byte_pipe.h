// A byte stream to or from another process (a pipe, each direction its own),
// with every wait bounded by a deadline.
//
// POSIX: pipe descriptors (child_process_posix.cpp). Windows: the pipes of a
// win32_child on the host's side (child_process_win32.cpp), the relay's
// standard input and output on the relay's side (relay_main_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vorn_host {

class byte_pipe {
public:
    using clock = std::chrono::steady_clock;
    enum class result { done, timed_out, closed };

    virtual ~byte_pipe() = default;
    // Writes size bytes (data: borrowed for the call), waiting at most until
    // deadline (none: no limit). closed: the reading end went away.
    virtual result write(const uint8_t* data, size_t size, const clock::time_point* deadline) = 0;
    // Reads between 1 and size bytes into into (borrowed for the call), got
    // set to how many; waits at most until deadline (none: no limit).
    // closed: the writing end went away and everything it wrote was read.
    virtual result read(uint8_t* into, size_t size, size_t& got, const clock::time_point* deadline) = 0;
};

}  // namespace vorn_host
