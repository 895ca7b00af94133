// relay/: the child process a module plays in alone, and how vorn-host talks to it.
//
// The relay protocol: the frames vorn-host and its relay (the child process
// that holds the module) exchange.
//
// A message is a run of frames; each frame is a type byte, a 32-bit payload
// length, then the payload. Integers are little-endian and fixed in size
// (8, 32 or 64 bits); a text is a 32-bit length and its bytes (no NUL). The
// two ends take turns: the parent sends a request, the relay answers with a
// message that ends either in a host call (the parent answers it) or in the
// request's own answer. Nothing is trusted on reading: every frame and field
// is checked against its bounds, every enumerated value against its range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boundary/boundary_calls.h"
#include "boundary/stack_trace.h"

namespace vorn_host {
namespace relay {

// Bounds. A message never exceeds message_limit; a text field never exceeds
// text_limit (longer texts are cut by the sender and marked so).
constexpr size_t message_limit = 64u << 20;
constexpr size_t text_limit = boundary_text_limit;
constexpr size_t diagnostics_chunk = 64u << 10;

enum class frame_type : uint8_t {
    // parent to relay
    load = 1,          // path
    create = 2,        // panels
    notify = 3,        // a notification (see notification)
    hand_back = 4,     // buffer id: kind 5 for a buffer the script returned
    destroy = 5,       // delete the script
    answer = 6,        // the answer to a host call
    hold_capture = 7,  // keep the diagnostics captured from now on
    forget_replies = 8,  // free the reply buffers handed out so far
    unload = 9,        // unload the module and end
    // relay to parent
    diagnostics = 20,  // text the module wrote to its diagnostic channel
    host_call = 21,    // the module called the host
    returned = 22,     // a call into the module returned
    created = 23,      // the factory returned (made or null)
    destroyed = 24,    // the script's destructor returned
    loaded = 25,       // the module was loaded (or why not)
    closed = 26,       // the module was unloaded; the relay ends
    stack = 27,        // the module's stack, where it crashed or where it was when asked
};
// "load", "host call", ...; "frame type N" for an unknown one.
std::string frame_name(uint8_t type);

// Why the module did not load (loader statuses).
struct load_answer {
    uint8_t status = 0;  // 0: loaded; else a module::status
    std::string message;
};

// Writes frames into a message.
class writer {
public:
    void load(const std::string& path);
    void create(const std::string& panels);
    void notify(const notification& n);
    void hand_back(uint64_t buffer);
    void destroy();
    void answer(const host_answer& a);
    void hold_capture();
    void forget_replies();
    void unload();

    void diagnostics(const std::string& text);  // cut into chunks
    void host_call(const struct host_call& c);
    void returned(const call_result& r);
    void created(bool made);
    void destroyed();
    void loaded(const load_answer& a);
    // left_processes: the relay ended processes the module started that
    // outlived it (those the parent cannot see, such as a Windows
    // relay's under wine, in process groups of their own).
    void closed(bool left_processes = false);
    // Each frame's module and offset (at most stack_frame_limit of them).
    void stack(bool crashed, const std::vector<stack_frame>& frames);

    const std::vector<uint8_t>& bytes() const { return out_; }
    void clear() { out_.clear(); }
    bool empty() const { return out_.empty(); }

private:
    void open(frame_type type);
    void close_frame();
    void u8(uint8_t v);
    void i32(int32_t v);
    void u64(uint64_t v);
    void text(const std::string& t);

    std::vector<uint8_t> out_;
    size_t start_ = 0;
};

// One frame read from a message, checked.
struct frame {
    frame_type type = frame_type::load;
    std::string text;  // load, create, diagnostics, loaded (message)
    notification note;  // notify
    uint64_t number = 0;  // hand_back: the buffer id
    host_answer answer;   // answer
    struct host_call call;  // host_call
    call_result result;   // returned
    bool made = false;    // created
    load_answer load;     // loaded
    bool left_processes = false;  // closed
    bool crashed = false;  // stack: captured by the crash (else on vorn-host's request)
    std::vector<stack_frame> stack;  // stack: module and offset of each frame
};

// Reads the frames of one message. Each next() checks the frame whole; on a
// fault it returns false with error() telling what was wrong, and reads no
// further.
class reader {
public:
    // data: borrowed; the caller keeps the message alive while it reads.
    reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // False at the end of the message (error() empty) or on a fault.
    bool next(frame& f);
    const std::string& error() const { return error_; }
    bool at_end() const { return pos_ == size_; }

private:
    bool fail(const std::string& why);
    bool u8(uint8_t& v);
    bool flag(bool& v);
    bool i32(int32_t& v);
    bool i64(int64_t& v);
    bool u64(uint64_t& v);
    bool text(std::string& t);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    size_t end_ = 0;  // end of the current frame's payload
    std::string error_;
};

}  // namespace relay
}  // namespace vorn_host
