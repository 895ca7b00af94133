#include "relay/channel.h"

#include <atomic>
#include <cstring>

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <fcntl.h>

#include "relay/protocol.h"

namespace vorn_host {
namespace relay {

namespace {

constexpr uint32_t area_magic = 0x564f524eu;  // "VORN"

struct mailbox {
    std::atomic<uint32_t> bell;      // counts the messages sent; the futex word
    std::atomic<uint32_t> sleeping;  // the reader sleeps on bell
    std::atomic<uint32_t> length;
    uint32_t reserved;
    uint8_t bytes[message_limit];
};

struct area {
    uint32_t magic;
    uint32_t reserved;
    mailbox to_child;
    mailbox to_parent;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the doorbell needs lock-free 32-bit atomics");

void wake(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void sleep_on(std::atomic<uint32_t>* word, uint32_t seen, long nanoseconds) {
    timespec slice{0, nanoseconds};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen, &slice, nullptr, 0);
}

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class shared_channel : public channel {
public:
    // memory: the mapped area, owned (unmapped on destruction).
    shared_channel(area* memory, bool parent)
        : area_(memory), out_(parent ? &memory->to_child : &memory->to_parent),
          in_(parent ? &memory->to_parent : &memory->to_child) {}
    ~shared_channel() override { munmap(area_, sizeof(area)); }

    bool send(const std::vector<uint8_t>& message) override {
        if (message.size() > message_limit) return false;
        std::memcpy(out_->bytes, message.data(), message.size());
        out_->length.store(static_cast<uint32_t>(message.size()), std::memory_order_relaxed);
        out_->bell.fetch_add(1, std::memory_order_release);
        if (out_->sleeping.load(std::memory_order_seq_cst)) wake(&out_->bell);
        return true;
    }

    wait_result receive(std::vector<uint8_t>& message, const clock::time_point* deadline,
                        const std::function<bool()>& still_there) override {
        // A short spin first: the answer to a call usually comes within
        // microseconds, and a sleep and a wake cost more than that.
        for (int spin = 0; spin < 20000; ++spin) {
            if (in_->bell.load(std::memory_order_acquire) != seen_) return take(message);
            relax();
        }
        while (true) {
            in_->sleeping.store(1, std::memory_order_seq_cst);
            const uint32_t now = in_->bell.load(std::memory_order_seq_cst);
            if (now != seen_) {
                in_->sleeping.store(0, std::memory_order_relaxed);
                return take(message);
            }
            long slice = 20 * 1000 * 1000;  // 20 ms between the checks of the other side
            if (deadline) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - clock::now()).count();
                if (left <= 0) {
                    in_->sleeping.store(0, std::memory_order_relaxed);
                    return wait_result::timed_out;
                }
                if (left < slice) slice = static_cast<long>(left);
            }
            sleep_on(&in_->bell, now, slice);
            in_->sleeping.store(0, std::memory_order_relaxed);
            if (in_->bell.load(std::memory_order_acquire) != seen_) return take(message);
            if (still_there && !still_there()) {
                // It may have sent its last message just before it went.
                if (in_->bell.load(std::memory_order_acquire) != seen_) return take(message);
                return wait_result::gone;
            }
        }
    }

private:
    wait_result take(std::vector<uint8_t>& message) {
        seen_ = in_->bell.load(std::memory_order_acquire);
        // The length is read once and checked; the bytes are copied out
        // before anything reads them.
        const uint32_t length = in_->length.load(std::memory_order_relaxed);
        if (length > message_limit) return wait_result::damaged;
        message.assign(in_->bytes, in_->bytes + length);
        return wait_result::message;
    }

    area* area_;
    mailbox* out_;
    mailbox* in_;
    uint32_t seen_ = 0;  // messages taken (the area starts zeroed: none sent)
};

}  // namespace

std::unique_ptr<channel> parent_channel_maker::make(int& handle) {
    handle = -1;
    int fd = memfd_create("vorn-relay", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(sizeof(area))) != 0) {
        close(fd);
        return nullptr;
    }
    void* memory = mmap(nullptr, sizeof(area), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* a = static_cast<area*>(memory);
    a->magic = area_magic;
    handle = fd;
    return std::unique_ptr<channel>(new shared_channel(a, true));
}

std::unique_ptr<channel> child_channel(int handle) {
    void* memory = mmap(nullptr, sizeof(area), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
    close(handle);
    if (memory == MAP_FAILED) return nullptr;
    auto* a = static_cast<area*>(memory);
    if (a->magic != area_magic) {
        munmap(memory, sizeof(area));
        return nullptr;
    }
    return std::unique_ptr<channel>(new shared_channel(a, false));
}

}  // namespace relay
}  // namespace vorn_host
