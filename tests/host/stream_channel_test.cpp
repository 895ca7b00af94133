// The stream channel (the Windows relay's) over real pipes to a child: a
// message goes through whole; a length past the bound, a child that goes
// mid-message, a last word and silence each end the wait as they should,
// within its deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "isolation/child_process.h"
#include "relay/protocol.h"
#include "relay/stream_channel.h"

using namespace vorn_host;
using clock_type = relay::channel::clock;

namespace {

struct piped {
    std::unique_ptr<child_process> process;
    std::unique_ptr<relay::channel> channel;
};

// A shell child whose standard output is the channel's input.
piped start_shell(const std::string& script) {
    std::string error;
    piped_child c = start_piped_child("/bin/sh", {"-c", script}, error);
    EXPECT_TRUE(c.process) << error;
    piped p;
    p.process = std::move(c.process);
    if (c.pipe) p.channel = relay::make_stream_channel(std::move(c.pipe), 2);
    return p;
}

TEST(StreamChannel, AMessageGoesThroughWhole) {
    // cat returns what it is sent: the length prefix and every byte (a
    // message that fits the two pipes, since cat writes back while the send
    // is still going).
    piped p = start_shell("exec cat");
    ASSERT_TRUE(p.channel);
    std::vector<uint8_t> big(60000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    for (const std::vector<uint8_t>& sent : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}, big}) {
        ASSERT_TRUE(p.channel->send(sent));
        std::vector<uint8_t> got;
        const auto deadline = clock_type::now() + std::chrono::seconds(10);
        std::function<bool()> there = [&] { return p.process->running(); };
        ASSERT_EQ(p.channel->receive(got, &deadline, there), relay::channel::wait_result::message);
        EXPECT_EQ(got, sent);
    }
    std::vector<uint8_t> too_long(relay::message_limit + 1);
    EXPECT_FALSE(p.channel->send(too_long));
}

TEST(StreamChannel, ASendToASideThatDoesNotReadEndsAtItsLimit) {
    piped p = start_shell("exec sleep 10");
    ASSERT_TRUE(p.channel);
    const auto began = clock_type::now();
    EXPECT_FALSE(p.channel->send(std::vector<uint8_t>(1u << 20)));
    EXPECT_LT(clock_type::now() - began, std::chrono::seconds(4));
    p.process->end_group();
    // Its reader gone, a send fails at once (no SIGPIPE ends the host).
    EXPECT_FALSE(p.channel->send(std::vector<uint8_t>(1u << 20)));
}

struct ending_case {
    const char* name;
    const char* script;  // what the child writes, then it ends (or not)
    relay::channel::wait_result expected;
    uint32_t parting;
};

TEST(StreamChannel, EachEndingOfTheOtherSideIsTold) {
    const std::vector<ending_case> cases = {
        // A length past the bound: nothing of the message is read.
        {"too long", "printf '\\377\\377\\377\\177'; exec sleep 5", relay::channel::wait_result::damaged, 0},
        // Gone mid-header and mid-message.
        {"cut header", "printf '\\005\\000'", relay::channel::wait_result::gone, 0},
        {"cut message", "printf '\\005\\000\\000\\000ab'", relay::channel::wait_result::gone, 0},
        // The last word names the exception.
        {"last word", "printf '\\377\\377\\377\\377\\005\\000\\000\\300'", relay::channel::wait_result::gone,
         0xC0000005u},
        // Silence: the deadline ends the wait.
        {"silent", "exec sleep 5", relay::channel::wait_result::timed_out, 0},
        // A helper keeps the pipe open after the child went: its absence is noticed.
        {"helper holds the pipe", "sleep 5 & exit 0", relay::channel::wait_result::gone, 0},
    };
    for (const ending_case& c : cases) {
        piped p = start_shell(c.script);
        ASSERT_TRUE(p.channel) << c.name;
        std::vector<uint8_t> got;
        const auto began = clock_type::now();
        const auto deadline = began + std::chrono::milliseconds(700);
        std::function<bool()> there = [&] { return p.process->running(); };
        EXPECT_EQ(p.channel->receive(got, &deadline, there), c.expected) << c.name;
        EXPECT_EQ(p.channel->parting_code(), c.parting) << c.name;
        EXPECT_LT(clock_type::now() - began, std::chrono::seconds(2)) << c.name;
        p.process->end_group();
    }
}

TEST(StreamChannel, TheLastWordIsEightBytes) {
    const std::array<uint8_t, 8> word = relay::parting_word(0xC00000FDu);
    const std::array<uint8_t, 8> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0x00, 0x00, 0xC0};
    EXPECT_EQ(word, expected);
}

}  // namespace
