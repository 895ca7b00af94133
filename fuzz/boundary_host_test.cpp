// The fuzzing host must catch every boundary fault it claims to: each faulty
// script below breaks one rule and must end the process with the host's
// message; a sound script plays through.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "boundary_host.h"
#include "boundary_program.h"

namespace {

using vorn_fuzz::boundary_host;
using vorn_fuzz::host_options;

// What a faulty script does wrong.
enum class flaw {
    none,
    keepReply,        // reads a TG reply and never hands it back
    handBackTwice,    // hands a TG reply back twice
    handBackPs,       // hands back the reply to PS
    handBackForeign,  // hands back a pointer the host never gave
    handBackNull,     // hands back null
    commandAfterAs,   // sends a command after AS
    noAs,             // is deleted without AS
    wrongKind,        // calls its host with kind 3
    unknownCommand,   // sends "ZZ 1"
    nullCommand,      // sends a null command text
    kind3Buffer,      // answers a script command with a buffer
    kind1Result,      // answers an info notification with non-null
    callOutside,      // calls its host when the host did not call it
};

flaw current = flaw::none;

class script : public vorn_client_callback {
public:
    explicit script(vorn_client_callback* host) : host_(host) {
        void* reply = host_->callback(const_cast<char*>("PS '1' 'p1.vorn_ui'"), 0);
        if (current == flaw::handBackPs && reply != nullptr) host_->callback(reply, 5);
    }
    ~script() override {
        if (current != flaw::noAs) host_->callback(const_cast<char*>("AS"), 0);
        if (current == flaw::commandAfterAs) host_->callback(const_cast<char*>("CD '1' '1'"), 0);
    }
    void* callback(void* data, std::int32_t kind) override {
        if (kind == 1) {
            if (current == flaw::kind1Result) return this;
            return nullptr;
        }
        if (kind == 5) {
            std::free(data);
            return nullptr;
        }
        if (kind != 3) return nullptr;
        switch (current) {
        case flaw::keepReply:
            host_->callback(const_cast<char*>("TG '1' '1' 'value'"), 0);
            break;
        case flaw::handBackTwice: {
            void* reply = host_->callback(const_cast<char*>("TG '1' '1' 'value'"), 0);
            host_->callback(reply, 5);
            host_->callback(reply, 5);
            break;
        }
        case flaw::handBackForeign: {
            static char foreign[] = "x";
            host_->callback(foreign, 5);
            break;
        }
        case flaw::handBackNull: host_->callback(nullptr, 5); break;
        case flaw::wrongKind: host_->callback(const_cast<char*>("x"), 3); break;
        case flaw::unknownCommand: host_->callback(const_cast<char*>("ZZ 1"), 0); break;
        case flaw::nullCommand: host_->callback(nullptr, 0); break;
        case flaw::kind3Buffer: {
            char* buffer = static_cast<char*>(std::malloc(2));
            std::memcpy(buffer, "1", 2);
            return buffer;
        }
        default: {
            // Sound: reads a reply and hands it back once.
            void* reply = host_->callback(const_cast<char*>("SD 'main'"), 0);
            if (reply != nullptr) host_->callback(reply, 5);
            break;
        }
        }
        return nullptr;
    }
    vorn_client_callback* host_;
};

script* lastScript = nullptr;

vorn_client_callback* factory(vorn_client_callback* host, const char*) {
    lastScript = new script(host);
    return lastScript;
}

void play(flaw f, bool kind3AlwaysNull = false) {
    current = f;
    host_options options;
    options.kind3AlwaysNull = kind3AlwaysNull;
    boundary_host host(factory, options);
    host.setReply("*", std::string("value=1"));
    host.create("/panels");
    const std::string text = "go";
    host.command(&text);
    host.info(1, 1, "1");
    if (f == flaw::callOutside) lastScript->host_->callback(const_cast<char*>("CE '1' '1'"), 0);
    host.destroy();
}

struct fault_case {
    const char* name;
    flaw f;
    bool kind3AlwaysNull;
    const char* message;  // a regular expression the report matches
};

const fault_case faultCases[] = {
    {"KeepReply", flaw::keepReply, false, "reply to \"TG '1' '1' 'value'\" was not handed back"},
    {"HandBackTwice", flaw::handBackTwice, false, "never gave out \\(or handed a reply back twice\\)"},
    {"HandBackPs", flaw::handBackPs, false, "reply to \"PS '1' 'p1.vorn_ui'\", which it must leave alone"},
    {"HandBackForeign", flaw::handBackForeign, false, "never gave out"},
    {"HandBackNull", flaw::handBackNull, false, "handed back a null reply"},
    {"CommandAfterAs", flaw::commandAfterAs, false, "sent \"CD '1' '1'\" after AS"},
    {"NoAs", flaw::noAs, false, "deleted without sending AS"},
    {"WrongKind", flaw::wrongKind, false, "called its host with kind 3"},
    {"UnknownCommand", flaw::unknownCommand, false, "unknown host command \"ZZ 1\""},
    {"NullCommand", flaw::nullCommand, false, "null command text"},
    {"Kind3Buffer", flaw::kind3Buffer, true, "returned a buffer from a component that answers null"},
    {"Kind1Result", flaw::kind1Result, false, "kind 1 returned a non-null result"},
    {"CallOutside", flaw::callOutside, false, "outside a call from the host"},
};

class BoundaryHostFault : public ::testing::TestWithParam<fault_case> {};

TEST_P(BoundaryHostFault, EndsTheRunWithItsReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fault_case& c = GetParam();
    EXPECT_DEATH(play(c.f, c.kind3AlwaysNull), std::string("boundary fault: .*") + c.message);
}

INSTANTIATE_TEST_SUITE_P(Flaws, BoundaryHostFault, ::testing::ValuesIn(faultCases),
                         [](const ::testing::TestParamInfo<fault_case>& info) { return info.param.name; });

TEST(BoundaryHost, ASoundScriptPlaysThrough) {
    play(flaw::none);
    // A kind-3 buffer is fine where the component may answer with one, and is
    // handed back to the script.
    play(flaw::kind3Buffer, false);
}

TEST(BoundaryProgram, ReadsEveryStep) {
    const std::string text =
        "c /p\nC\nd\nr SD 12 0\nn TG\no XI a,b\nO PS\ns index=5\nS\ni 12 5 1x\nI\n"
        "b ActionAll|alarm=ack\nB\np 1\nq m\nu 2147483648\nx 8 t\nX 6\n\nz ignored\n";
    const auto steps = vorn_fuzz::parseProgram(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 100);
    std::string ops;
    for (const auto& s : steps) ops += s.op;
    EXPECT_EQ(ops, "cCdrnoOsSiIbBpquxX");
    EXPECT_EQ(steps[3].code, "SD");
    EXPECT_EQ(steps[3].text, "12 0");
    EXPECT_EQ(steps[9].a, 12);
    EXPECT_EQ(steps[9].b, 5);
    EXPECT_EQ(steps[9].text, "1x");
    EXPECT_EQ(steps[15].a, INT32_MIN);  // cut to 32 bits
    EXPECT_EQ(steps[16].a, 8);
    EXPECT_EQ(steps[16].text, "t");
}

}  // namespace
