#include "relay/channel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

// The doorbell. A message is announced by the bell's count going up; a
// reader that finds no message sleeps on the bell with FUTEX_WAIT, which
// sleeps only while the bell still holds the count the reader last saw.
//
// No wake-up is lost. The reader stores sleeping = 1, then loads the bell;
// the sender adds to the bell, then loads sleeping; all four are seq_cst, so
// they fall in one total order, and in it either the sender's load comes
// after the reader's store (it sees sleeping = 1 and wakes the bell) or the
// sender's addition comes before the reader's load (the reader sees the new
// count and takes the message without sleeping). Should the wake still come
// between the reader's load and its FUTEX_WAIT, the wait finds the bell
// changed and returns at once. The reader clears sleeping when it wakes; a
// sender that sees a stale 1 makes a wake nobody needed, nothing worse.
// Spinning and yielding read the bell only, with sleeping at 0: a message
// sent meanwhile rings no futex and is seen at the next look.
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

// Whether this process may run on more than one CPU: its affinity set (which
// a cpuset narrows too). A set past cpu_set_t's 1024 CPUs counts as several.
bool several_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return true;
    return CPU_COUNT(&set) > 1;
}

// Context switches of the calling thread so far, voluntary or not.
long switches() {
    rusage usage;
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return -1;
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// How long a receive polls the doorbell before it gives up its core.
//
// The other side answers within microseconds when it has a core of its own,
// and a sleep and a wake cost more than that; but a poll holds the core, and
// when the other side needs that very core (one CPU, or every CPU busy) the
// answer waits for the poll to end. So the budget follows what polling
// bought. An answer the poll caught, or one that came during the yields
// after it while they gave the core to nobody (the poll was just too short,
// the other side being on another core), sets the budget to at least twice
// its wait. A poll after which the core went to someone else, or the receive
// slept, halves it, down to nothing: on a shared core the answer comes just
// after the poll ends, because it ends, and must not count for a longer one.
// Every so often a receive polls for twice the budget (at least probe_ns),
// so that a budget gone to nothing comes back when answers come quickly
// again. On one CPU it never polls.
class spin_budget {
public:
    spin_budget() : several_(several_cpus()) {}

    // Nanoseconds to poll for the next message (0: none).
    int64_t next() {
        ++receives_;
        // The set may change under a running process (taskset -p): looked
        // at again every so often, at the cost of one system call.
        if (receives_ % recheck_every == 0) several_ = several_cpus();
        if (!several_) return 0;
        if (receives_ % probe_every == 0) return std::min(most_ns, std::max(2 * budget_, probe_ns));
        return budget_;
    }

    // The message came waited nanoseconds after the poll began, the core
    // left to this thread alone.
    void caught(int64_t waited) { budget_ = std::min(most_ns, std::max(budget_, 2 * waited)); }
    // Polling did not pay.
    void missed() { budget_ = budget_ / 2 < probe_ns / 4 ? 0 : budget_ / 2; }

private:
    static constexpr int64_t most_ns = 200 * 1000;
    static constexpr int64_t probe_ns = 10 * 1000;
    static constexpr uint32_t probe_every = 32;
    static constexpr uint32_t recheck_every = 1024;
    bool several_;
    uint32_t receives_ = 0;
    int64_t budget_ = 20 * 1000;
};

// Yields of the core after the poll and before the sleep: on a CPU shared
// with the other side they let it run now, and on an idle one each costs a
// system call and nothing more.
constexpr int yields_before_sleep = 4;

class shared_channel : public channel {
public:
    // memory: the mapped area, owned (unmapped on destruction).
    shared_channel(area* memory, bool parent)
        : area_(memory), out_(parent ? &memory->to_child : &memory->to_parent),
          in_(parent ? &memory->to_parent : &memory->to_child) {}
    ~shared_channel() override { munmap(area_, sizeof(area)); }

    bool send(const std::vector<uint8_t>& message) override {
        if (message.size() > message_limit) return false;
        if (!message.empty()) std::memcpy(out_->bytes, message.data(), message.size());  // an empty one has no data()
        out_->length.store(static_cast<uint32_t>(message.size()), std::memory_order_relaxed);
        // seq_cst, not release alone: the load of sleeping must not come
        // before the bell's new count is visible (see wake above).
        out_->bell.fetch_add(1, std::memory_order_seq_cst);
        if (out_->sleeping.load(std::memory_order_seq_cst)) wake(&out_->bell);
        return true;
    }

    wait_result receive(std::vector<uint8_t>& message, const clock::time_point* deadline,
                        const std::function<bool()>& still_there) override {
        if (arrived()) return take(message);
        // First a poll, as long as the budget says (none on one CPU), the
        // clock read every 16 looks.
        const int64_t spin = budget_.next();
        clock::time_point began;
        if (spin > 0) {
            began = clock::now();
            const clock::time_point until = began + std::chrono::nanoseconds(spin);
            do {
                for (int look = 0; look < 16; ++look) {
                    if (arrived()) {
                        budget_.caught(nanoseconds_since(began));
                        return take(message);
                    }
                    relax();
                }
            } while (clock::now() < until);
        }
        // Then the core to whoever needs it, a few times.
        const long switched = spin > 0 ? switches() : -1;
        for (int yield = 0; yield < yields_before_sleep; ++yield) {
            sched_yield();
            if (arrived()) {
                if (spin > 0) {
                    if (switched >= 0 && switches() == switched) budget_.caught(nanoseconds_since(began));
                    else budget_.missed();
                }
                return take(message);
            }
        }
        if (spin > 0) budget_.missed();
        // Then sleep on the doorbell.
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
    bool arrived() const { return in_->bell.load(std::memory_order_acquire) != seen_; }
    static int64_t nanoseconds_since(clock::time_point began) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - began).count();
    }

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
    spin_budget budget_;
    uint32_t seen_ = 0;  // messages taken (the area starts zeroed: none sent)
};

}  // namespace

std::unique_ptr<channel> parent_channel_maker::make(int& handle) {
    handle = -1;
    int fd = memfd_create("vorn-relay", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    // Sealed at its size: the child (and the module in it) can neither
    // shrink it, which would end this process with SIGBUS at its next look,
    // nor grow it, nor take the seals off.
    if (ftruncate(fd, static_cast<off_t>(sizeof(area))) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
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
