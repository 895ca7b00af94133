// The relay endpoint against relays that break the protocol (bad_relay.cpp):
// each misbehaviour ends in a clear verdict, within the time limit, with the
// child's process group ended; the host never waits without a deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "relay/relay_endpoint.h"

using namespace vorn_host;

namespace {

class quiet_host : public host_side {
public:
    host_answer answer_host_call(const host_call&) override { return host_answer(); }
};

struct bad_relay_case {
    const char* mode;
    bool loads;          // the load is answered well
    bool timed_out;      // else crashed
    bool not_started;    // the start's own limit (load_timeout), not the calls'
    const char* reason;  // a part of the verdict
};

TEST(RelayEndpoint, AChildThatBreaksTheProtocolEndsInAVerdict) {
    const std::vector<bad_relay_case> cases = {
        {"garbage", false, false, false, "broke the relay protocol during loading the module: an unknown frame type 77"},
        {"out_of_turn", false, false, false, "a returned frame where loaded was due"},
        {"silent_exit", false, false, false, "the process ended with exit status 0 during loading the module"},
        {"crash", false, false, false, "the process ended with SIGSEGV (signal 11) during loading the module"},
        {"hang", false, false, true, "the relay did not load the module within 0.7 s of its start"},
        {"bad_create", true, false, false, "a frame header is cut short"},
        {"talkative", true, false, false, "frames after a host call that waits for its answer"},
    };
    for (const bad_relay_case& c : cases) {
        relay_endpoint::settings s;
        s.module = c.mode;
        s.relay = VORN_BAD_RELAY;
        s.timeout = 0.5;
        s.load_timeout = 0.7;
        relay_endpoint relay(s);
        quiet_host host;
        relay.attach(host);
        const auto began = std::chrono::steady_clock::now();
        bool ok = relay.start();
        if (c.loads) {
            ASSERT_TRUE(ok) << c.mode << ": " << relay.failure().error;
            bool made = false;
            std::string diagnostics;
            ok = relay.create("panels", "factory", made, diagnostics);
        }
        EXPECT_FALSE(ok) << c.mode;
        EXPECT_TRUE(relay.failure().failed) << c.mode;
        EXPECT_EQ(relay.failure().timed_out, c.timed_out) << c.mode;
        EXPECT_EQ(relay.failure().not_started, c.not_started) << c.mode;
        EXPECT_NE(relay.failure().error.find(c.reason), std::string::npos) << c.mode << ": " << relay.failure().error;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << c.mode;
    }
}

TEST(RelayEndpoint, AMissingRelayProgramIsAVerdictNotAHang) {
    relay_endpoint::settings s;
    s.module = "x.so";
    s.relay = "/no/such/vorn-relay";
    relay_endpoint relay(s);
    EXPECT_FALSE(relay.start());
    EXPECT_TRUE(relay.failure().failed);
    EXPECT_TRUE(relay.failure().not_started);
    EXPECT_FALSE(relay.failure().timed_out);
    EXPECT_NE(relay.failure().error.find("cannot start /no/such/vorn-relay"), std::string::npos) << relay.failure().error;
}


// A launcher that ends before it reads the load request: the write of the
// request fails (here always: a request larger than a pipe holds, so the write
// waits until the reader is gone), and that is the launcher giving up, not a
// protocol break, whichever comes first, the write's failure or the end.
TEST(RelayEndpoint, ALauncherThatEndsBeforeItReadsTheRequestDidNotStart) {
    relay_endpoint::settings s;
    s.module = std::string(1 << 20, 'm');
    s.relay = "vorn-relay.exe";
    s.launcher = "/bin/false";
    s.stream = true;
    s.timeout = 30;
    s.load_timeout = 30;
    relay_endpoint relay(s);
    EXPECT_FALSE(relay.start());
    EXPECT_TRUE(relay.failure().failed);
    EXPECT_TRUE(relay.failure().not_started) << relay.failure().error;
    EXPECT_NE(relay.failure().error.find("/bin/false did not start the relay: the process ended with exit status 1"),
              std::string::npos)
        << relay.failure().error;
}

}  // namespace
