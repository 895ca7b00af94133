// The shared-memory channel (vorn-host's to its POSIX relay): to a real
// child process and between two threads, on the whole CPU set and pinned to
// one CPU, every message goes through whole and in turn, whether the
// receiver is polling, yielding or asleep on the doorbell when it comes; a
// child's last message before it goes, its going and its silence each end
// the wait as they should.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "isolation/child_process.h"
#include "relay/channel.h"
#include "relay/protocol.h"

using namespace vorn_host;
using relay::channel;
using clock_type = channel::clock;

namespace {

// Pins the calling thread (and the children and threads it starts) to the
// first CPU of its set for the guard's life, when one_cpu; the set comes
// back at the end.
class pinned {
public:
    explicit pinned(bool one_cpu) {
        CPU_ZERO(&own_);
        if (!one_cpu || sched_getaffinity(0, sizeof own_, &own_) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &own_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        active_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~pinned() {
        if (active_) sched_setaffinity(0, sizeof own_, &own_);
    }
    bool active() const { return active_; }

private:
    cpu_set_t own_;
    bool active_ = false;
};

struct peer {
    std::unique_ptr<child_process> process;
    std::unique_ptr<channel> ch;
};

peer start_peer(const char* mode) {
    peer p;
    int handle = -1;
    p.ch = relay::parent_channel_maker::make(handle);
    EXPECT_TRUE(p.ch);
    if (!p.ch) return p;
    std::string error;
    p.process = start_child(VORN_CHANNEL_PEER, {"--channel", "3", mode}, handle, error);
    EXPECT_TRUE(p.process) << error;
    return p;
}

// Generous: a loaded machine must never reach it.
clock_type::time_point deadline() { return clock_type::now() + std::chrono::seconds(30); }

std::vector<uint8_t> message_of(size_t size, unsigned seed) {
    std::vector<uint8_t> m(size);
    for (size_t i = 0; i < size; ++i) m[i] = static_cast<uint8_t>(i * 31 + seed);
    return m;
}

struct echo_case {
    const char* name;
    bool one_cpu;
    const char* mode;
    unsigned turns;
};

TEST(SharedChannel, AChildAnswersEveryMessageWholeOnOneCpuAndOnMany) {
    const std::vector<echo_case> cases = {
        {"echo, whole set", false, "echo", 3000},
        {"echo, one CPU", true, "echo", 3000},
        // The receiver asleep on the doorbell when each answer comes.
        {"slow echo, whole set", false, "slow_echo", 20},
        {"slow echo, one CPU", true, "slow_echo", 20},
    };
    for (const echo_case& c : cases) {
        pinned pin(c.one_cpu);
        if (c.one_cpu) {
            ASSERT_TRUE(pin.active()) << c.name;
        }
        peer p = start_peer(c.mode);
        ASSERT_TRUE(p.ch && p.process) << c.name;
        std::function<bool()> there = [&] { return p.process->running(); };
        for (unsigned turn = 0; turn < c.turns; ++turn) {
            // Mostly short messages, now and then a long one.
            const size_t size = turn % 500 == 7 ? 200000 : 1 + turn % 97;
            const std::vector<uint8_t> sent = message_of(size, turn);
            ASSERT_TRUE(p.ch->send(sent)) << c.name;
            std::vector<uint8_t> got;
            const auto until = deadline();
            ASSERT_EQ(p.ch->receive(got, &until, there), channel::wait_result::message) << c.name << ", turn " << turn;
            ASSERT_EQ(got, std::vector<uint8_t>(sent.rbegin(), sent.rend())) << c.name << ", turn " << turn;
        }
        // The empty message ends the peer, which answers it first.
        ASSERT_TRUE(p.ch->send({}));
        std::vector<uint8_t> got{1};
        const auto until = deadline();
        ASSERT_EQ(p.ch->receive(got, &until, there), channel::wait_result::message) << c.name;
        EXPECT_TRUE(got.empty()) << c.name;
        ASSERT_TRUE(p.process->wait_until(deadline())) << c.name;
        EXPECT_TRUE(p.process->how().exited && p.process->how().code == 0) << c.name;
    }
}

TEST(SharedChannel, EachEndingOfTheChildIsToldOnOneCpuAndOnMany) {
    for (const bool one_cpu : {false, true}) {
        pinned pin(one_cpu);
        {
            // Its last message, sent just before it went, is still taken;
            // then its going ends the next wait.
            peer p = start_peer("last_word");
            ASSERT_TRUE(p.ch && p.process);
            std::function<bool()> there = [&] { return p.process->running(); };
            std::vector<uint8_t> got;
            auto until = deadline();
            ASSERT_EQ(p.ch->receive(got, &until, there), channel::wait_result::message) << one_cpu;
            EXPECT_EQ(got, (std::vector<uint8_t>{'b', 'y', 'e'}));
            until = deadline();
            EXPECT_EQ(p.ch->receive(got, &until, there), channel::wait_result::gone) << one_cpu;
        }
        {
            // Silence ends the wait at its deadline, and at once when the
            // deadline has passed.
            peer p = start_peer("silent");
            ASSERT_TRUE(p.ch && p.process);
            std::function<bool()> there = [&] { return p.process->running(); };
            std::vector<uint8_t> got;
            auto until = clock_type::now() + std::chrono::milliseconds(100);
            EXPECT_EQ(p.ch->receive(got, &until, there), channel::wait_result::timed_out) << one_cpu;
            EXPECT_GE(clock_type::now(), until);
            until = clock_type::now() - std::chrono::seconds(1);
            EXPECT_EQ(p.ch->receive(got, &until, there), channel::wait_result::timed_out) << one_cpu;
            // Asked between sleeps whether it is there: no ends the wait.
            std::function<bool()> gone = [] { return false; };
            EXPECT_EQ(p.ch->receive(got, nullptr, gone), channel::wait_result::gone) << one_cpu;
            p.process->end_group();
        }
    }
}

// Two threads of one process on the two ends of one area, taking turns: each
// sends the count it received plus one, after a pause drawn at random (none,
// a short poll's worth, a yield's, a sleep's), so that each message finds the
// receiver in every phase of its wait, the doorbell rung while it sets its
// sleeping flag among them. Every count must arrive, once, in order.
TEST(SharedChannel, TwoThreadsTakingTurnsLoseNoMessageOnOneCpuAndOnMany) {
    for (const bool one_cpu : {false, true}) {
        pinned pin(one_cpu);  // the threads started below inherit the pin
        int handle = -1;
        std::unique_ptr<channel> parent = relay::parent_channel_maker::make(handle);
        ASSERT_TRUE(parent);
        std::unique_ptr<channel> child = relay::child_channel(handle);
        ASSERT_TRUE(child);
        constexpr uint32_t turns = 20000;
        std::atomic<uint32_t> wrong{0};
        auto play = [&](channel& ch, uint32_t first, unsigned seed) {
            std::mt19937 random(seed);
            std::function<bool()> there = [] { return true; };
            uint32_t expected = first;
            if (first == 1) {
                // The parent's thread opens with 0.
                const uint32_t zero = 0;
                ch.send(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&zero),
                                             reinterpret_cast<const uint8_t*>(&zero) + 4));
            }
            while (expected < turns) {
                std::vector<uint8_t> got;
                const auto until = deadline();
                if (ch.receive(got, &until, there) != channel::wait_result::message || got.size() != 4) {
                    ++wrong;
                    return;
                }
                uint32_t count = 0;
                std::memcpy(&count, got.data(), 4);
                if (count != expected) {
                    ++wrong;
                    return;
                }
                switch (random() % 8) {
                case 0: std::this_thread::sleep_for(std::chrono::microseconds(50 + random() % 200)); break;
                case 1: std::this_thread::yield(); break;
                case 2:
                    for (unsigned i = random() % 2000; i > 0; --i) std::atomic_signal_fence(std::memory_order_seq_cst);
                    break;
                default: break;
                }
                const uint32_t next = count + 1;
                ch.send(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&next),
                                             reinterpret_cast<const uint8_t*>(&next) + 4));
                expected += 2;
            }
        };
        std::thread child_side([&] { play(*child, 0, 7); });
        play(*parent, 1, 11);
        child_side.join();
        EXPECT_EQ(wrong.load(), 0u) << (one_cpu ? "one CPU" : "whole set");
    }
}

}  // namespace
