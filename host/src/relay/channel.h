// The channel between vorn-host and its relay: messages of the relay
// protocol (protocol.h), one side's turn at a time.
//
// The POSIX channel (channel_posix.cpp) is a shared memory area with one
// mailbox for each direction and a futex doorbell: a message is copied in,
// the doorbell rung, and the other side copies it out before it reads a
// field. A waiting side polls the doorbell briefly (not at all when the
// process may use one CPU only; for as long as polling has lately paid
// otherwise), gives up its core a few times, then sleeps on the doorbell in
// short slices, asking between them whether the other side is still there.
//
// The stream channel (stream_channel.h) carries the same messages over a
// pair of pipes, for a relay that cannot share memory with vorn-host (the
// Windows relay, run under wine or by vorn-host.exe). Which one a relay gets
// follows from the module's format (session_setup.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorn_host {
namespace relay {

class channel {
public:
    using clock = std::chrono::steady_clock;
    enum class wait_result { message, timed_out, gone, damaged };

    virtual ~channel() = default;
    // Sends one message (at most message_limit bytes); false if it is too long.
    virtual bool send(const std::vector<uint8_t>& message) = 0;
    // Waits for the other side's next message until deadline (none: no
    // limit). still_there is asked between sleeps; false ends the wait with
    // gone. damaged: the area held a length out of bounds.
    virtual wait_result receive(std::vector<uint8_t>& message, const clock::time_point* deadline,
                                const std::function<bool()>& still_there) = 0;
    // After gone: the exception code the other side said it was ending with
    // (a Windows relay whose module raised an exception that nothing
    // handled), or 0 when it said none.
    virtual uint32_t parting_code() const { return 0; }
    // Asks the other side, out of turn, for the module's stack (a stream
    // channel's stack_request_mark); false where a channel cannot ask.
    virtual bool request_stack() { return false; }
};

// The parent's end: makes the area. handle() is the descriptor a child
// inherits and passes to child_channel (-1 if the area could not be made).
class parent_channel_maker {
public:
    static std::unique_ptr<channel> make(int& handle);
};

// The child's end, from the inherited handle (closed once mapped). Null if
// the handle is no channel.
std::unique_ptr<channel> child_channel(int handle);

}  // namespace relay
}  // namespace vorn_host
