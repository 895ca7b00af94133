/*
 * Frames messages over a byte pipe: send writes a length head and then the bytes, and receive
 * reads them back through fill, which gathers partial reads until a piece is complete. A head
 * equal to parting_mark is no length: receive then keeps the code that follows it for parting_code
 * and reports the other side gone. Both directions use put_u32 and get_u32, so the byte order does
 * not depend on the machine.
 */
#include "relay/stream_channel.h"

#include "relay/protocol.h"

namespace vorn_host {
namespace relay {

namespace {

void put_u32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each byte is widened before its shift: left as uint8_t it would become an int, and a top byte of
// 0x80 or more would reach the sign bit. The bytes 2C 01 00 00 give 300.
uint32_t get_u32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

class stream_channel : public channel {
public:
    stream_channel(std::unique_ptr<byte_pipe> pipe, double write_limit)
        : pipe_(std::move(pipe)), write_limit_(write_limit) {}

    bool send(const std::vector<uint8_t>& message) override {
        if (message.size() > message_limit) return false;
        uint8_t head[4];
        put_u32(head, static_cast<uint32_t>(message.size()));
        const clock::time_point deadline =
            clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(write_limit_));
        // One deadline covers the head and the bytes together, so a slow reader does not get the
        // limit twice. Null means no deadline.
        const clock::time_point* limit = write_limit_ > 0 ? &deadline : nullptr;
        if (pipe_->write(head, sizeof head, limit) != byte_pipe::result::done) return false;
        return message.empty() || pipe_->write(message.data(), message.size(), limit) == byte_pipe::result::done;
    }

    wait_result receive(std::vector<uint8_t>& message, const clock::time_point* deadline,
                        const std::function<bool()>& still_there) override {
        uint8_t head[4];
        wait_result got = fill(head, sizeof head, deadline, still_there);
        if (got != wait_result::message) return got;
        const uint32_t length = get_u32(head);
        // Tested before the value is used as a size. If the code does not arrive whole, parting_
        // keeps its earlier value, 0 at first, and the answer is still gone.
        if (length == parting_mark) {
            uint8_t code[4];
            if (fill(code, sizeof code, deadline, still_there) == wait_result::message) parting_ = get_u32(code);
            return wait_result::gone;
        }
        if (length > message_limit) return wait_result::damaged;
        // Memory is taken only after the limit check, so a corrupt head cannot ask for more than
        // message_limit bytes.
        message.resize(length);
        if (length == 0) return wait_result::message;
        return fill(message.data(), length, deadline, still_there);
    }

    uint32_t parting_code() const override { return parting_; }

    bool request_stack() override {
        uint8_t mark[4];
        put_u32(mark, stack_request_mark);
        // The request has one second of its own, whatever write_limit_ is. True means the mark was
        // written, not that a stack will follow.
        const clock::time_point deadline = clock::now() + std::chrono::seconds(1);
        return pipe_->write(mark, sizeof mark, &deadline) == byte_pipe::result::done;
    }

private:
    // Reads exactly size bytes.
    wait_result fill(uint8_t* into, size_t size, const clock::time_point* deadline,
                     const std::function<bool()>& still_there) {
        // Without a deadline, only a full buffer, a closed pipe or still_there answering false
        // ends this loop.
        size_t have = 0;
        while (have < size) {
            // 20 ms between the checks of the other side.
            clock::time_point slice = clock::now() + std::chrono::milliseconds(20);
            if (deadline && *deadline < slice) slice = *deadline;
            size_t got = 0;
            switch (pipe_->read(into + have, size - have, got, &slice)) {
            case byte_pipe::result::done: have += got; break;
            case byte_pipe::result::closed: return wait_result::gone;
            case byte_pipe::result::timed_out:
                if (deadline && clock::now() >= *deadline) return wait_result::timed_out;
                if (still_there && !still_there()) {
                    // It may have written its last bytes just before it went.
                    const clock::time_point now = clock::now();
                    // A deadline of now takes what has already arrived without a further wait. If
                    // that gives bytes, the loop goes on and asks about the other side again at
                    // the next empty slice.
                    if (pipe_->read(into + have, size - have, got, &now) == byte_pipe::result::done) {
                        have += got;
                        break;
                    }
                    return wait_result::gone;
                }
                break;
            }
        }
        return wait_result::message;
    }

    std::unique_ptr<byte_pipe> pipe_;
    double write_limit_;
    uint32_t parting_ = 0;
};

}  // namespace

std::unique_ptr<channel> make_stream_channel(std::unique_ptr<byte_pipe> pipe, double write_limit) {
    return std::unique_ptr<channel>(new stream_channel(std::move(pipe), write_limit));
}

std::array<uint8_t, 8> parting_word(uint32_t code) {
    std::array<uint8_t, 8> word{};
    put_u32(word.data(), parting_mark);
    put_u32(word.data() + 4, code);
    return word;
}

}  // namespace relay
}  // namespace vorn_host
