// The lock's behaviour, road by road, against the recording host.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lock.h"
#include "recording_host.h"

namespace {

using vorn_test::recording_host;

// One step of a road: what the host does next.
struct step {
    enum kind_t { command, info, press, reply } kind;
    std::string text;            // command text, or the command a reply is for
    int32_t device = 0;          // info
    int32_t index = 0;           // info
    std::optional<std::string> value;  // info value, or the reply (nullopt: null)
};

step cmd(const std::string& text) { return {step::command, text, 0, 0, std::nullopt}; }
step info(int32_t device, int32_t index, const std::string& value) {
    return {step::info, "", device, index, value};
}
step press() { return {step::press, "1", 0, 0, std::nullopt}; }
// The host answers the command text with reply from now on.
step answer(const std::string& command, const std::string& reply) {
    return {step::reply, command, 0, 0, reply};
}
step noAnswer(const std::string& command) { return {step::reply, command, 0, 0, std::nullopt}; }

struct road {
    const char* name;
    std::vector<step> steps;
    std::vector<std::string> expected;  // commands sent after construction
};

const char* const kEnable = "CE '1' '1'";
const char* const kDisable = "CD '1' '1'";
const char* const kUnknown = "TP 'statesheet=enum_unknown' '1' '1'";
const char* const kLocked = "TP 'statesheet=dest_locked' '1' '1'";
const char* const kUnlocked = "TP 'statesheet=dest_unlocked' '1' '1'";

// Instance X is device 12 in every road unless the road says otherwise.
std::vector<step> configured(int index = 5) {
    return {answer("SD 'X'", "12 0"), cmd("instance=X"), cmd("index=" + std::to_string(index))};
}
std::vector<std::string> configuredSent(int index = 5) {
    const std::string i = std::to_string(index);
    return {"SD 'X'", kEnable, kUnknown, "IR 12 " + i + " " + i, "IP 12 " + i + " " + i};
}
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const road kRoads[] = {
    {"TypicalRoad",
     configured() + std::vector<step>{info(12, 5, "0"), press(), info(12, 5, "1"), press()},
     configuredSent() + std::vector<std::string>{kUnlocked, "IW 12 '1' 5 0", kLocked,
                                                 "IW 12 '0' 5 0"}},
    {"PressBeforeAnySettingSendsNothing", {press()}, {}},
    {"PressWithDeviceButNoIndexSendsNothing",
     {answer("SD 'X'", "12"), cmd("instance=X"), press()},
     {"SD 'X'"}},
    {"IndexZeroDisables", configured(0) + std::vector<step>{press()}, {"SD 'X'", kDisable}},
    {"NegativeIndexDisables",
     {answer("SD 'X'", "12"), cmd("instance=X"), cmd("index=-3"), press()},
     {"SD 'X'", kDisable}},
    {"IndexBeforeInstanceLeavesControlDisabledYetPressWrites",
     {answer("SD 'X'", "12"), cmd("index=5"), cmd("instance=X"), press()},
     {kDisable, "SD 'X'", "IW 12 '1' 5 0"}},
    {"LockedSurvivesNewIndex",
     configured() + std::vector<step>{info(12, 5, "1"), cmd("index=6"), press()},
     configuredSent() + std::vector<std::string>{kLocked, kEnable, kUnknown, "IR 12 6 6",
                                                 "IP 12 6 6", "IW 12 '0' 6 0"}},
    {"InstanceWithSubFieldIsAnInstanceSetting",
     {answer("SD 'X'", "12"), cmd("instance.main=X")},
     {"SD 'X'"}},
    {"CommandNamesAreCaseSensitive", {cmd("Instance=X"), cmd("INDEX=5"), cmd("other=1")}, {}},
    {"SlotValuesReadAsAtoi",
     configured() + std::vector<step>{info(12, 5, "2"), info(12, 5, "abc"), info(12, 5, "1x"),
                                      info(12, 5, ""), info(12, 5, " -4"), info(12, 5, "0x1")},
     configuredSent() +
         std::vector<std::string>{kLocked, kUnlocked, kLocked, kUnlocked, kLocked, kUnlocked}},
    {"SlotValueBeyond32BitsStaysLocked",
     configured() + std::vector<step>{info(12, 5, "4294967296"), press()},
     configuredSent() + std::vector<std::string>{kLocked, "IW 12 '0' 5 0"}},
    {"PressTwiceBeforeReportSendsSameWriteTwice",
     configured() + std::vector<step>{press(), press()},
     configuredSent() + std::vector<std::string>{"IW 12 '1' 5 0", "IW 12 '1' 5 0"}},
    {"OtherSlotsIgnored",
     configured() + std::vector<step>{info(13, 5, "1"), info(12, 6, "1"), info(-12, 5, "1")},
     configuredSent()},
    {"LookupWithoutReplyForgetsDevice",
     configured() + std::vector<step>{noAnswer("SD 'Y'"), cmd("instance=Y"), press(),
                                      info(12, 5, "1"), cmd("index=5")},
     configuredSent() + std::vector<std::string>{"SD 'Y'", kDisable}},
    {"QuotedLookupReplyGivesNoDevice",
     {answer("SD 'X'", "'12'"), cmd("instance=X"), cmd("index=5"), press()},
     {"SD 'X'", kDisable}},
    {"NewInstanceSendsOnlyLookup",
     configured() + std::vector<step>{answer("SD 'Y'", "30"), cmd("instance=Y"), press(),
                                      info(12, 5, "1"), info(30, 5, "1")},
     configuredSent() + std::vector<std::string>{"SD 'Y'", "IW 30 '1' 5 0", kLocked}},
    {"IndexReadAsAtoi",
     {answer("SD 'X'", "12"), cmd("instance=X"), cmd("index=7x"), cmd("index=abc")},
     {"SD 'X'", kEnable, kUnknown, "IR 12 7 7", "IP 12 7 7", kDisable}},
    {"InstanceTextPassesUnchanged",
     {answer("SD 'it's %1'", "9"), cmd("instance=it's %1"), cmd("index=1")},
     {"SD 'it's %1'", kEnable, kUnknown, "IR 9 1 1", "IP 9 1 1"}},
};

class LockRoad : public ::testing::TestWithParam<road> {};

TEST_P(LockRoad, SendsExactlyTheseCommands) {
    const road& r = GetParam();
    recording_host host;
    lock* script = new lock(&host, "D:/pnl");
    ASSERT_NE(script, nullptr);
    host.attach(script);
    host.clearSent();
    for (const step& s : r.steps) {
        switch (s.kind) {
            case step::command:
                EXPECT_EQ(host.command(s.text.c_str()), std::nullopt)
                    << "a script command must reply null: " << s.text;
                break;
            case step::info:
                EXPECT_EQ(host.info(s.device, s.index, s.value->c_str()), nullptr);
                break;
            case step::press:
                EXPECT_EQ(host.button(s.text.c_str(), ""), nullptr);
                break;
            case step::reply:
                host.reply(s.text, s.value ? s.value->c_str() : nullptr);
                break;
        }
    }
    EXPECT_EQ(host.sent(), r.expected);
    host.clearSent();
    delete script;
    EXPECT_EQ(host.sent(), std::vector<std::string>{"AS"});
}

INSTANTIATE_TEST_SUITE_P(Roads, LockRoad, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<road>& info) {
                             return std::string(info.param.name);
                         });

struct creation {
    const char* path;
    const char* panelReply;  // null: the host answers PS with null
    std::vector<std::string> expected;
};

class LockCreation : public ::testing::TestWithParam<creation> {};

TEST_P(LockCreation, ShowsPanelThenDisablesControl) {
    const creation& c = GetParam();
    recording_host host;
    host.replyPrefix("PS", c.panelReply);
    lock* script = new lock(&host, c.path);
    EXPECT_EQ(host.sent(), c.expected);
    delete script;
    EXPECT_EQ(host.last(), "AS");
    EXPECT_TRUE(host.handedBack().empty()) << "the PS reply must stay with the host";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LockCreation,
    ::testing::Values(creation{"D:/pnl", "ok", {"PS '1' 'D:/pnl/p1.vorn_ui'", "CD '1' '1'"}},
                      creation{"", nullptr, {"PS '1' 'p1.vorn_ui'", "CD '1' '1'"}},
                      creation{nullptr, nullptr, {"PS '1' 'p1.vorn_ui'", "CD '1' '1'"}},
                      creation{"/srv/panels/", "ok",
                               {"PS '1' '/srv/panels//p1.vorn_ui'", "CD '1' '1'"}}));

// A lock that knows device 12 and index 5, with its setup commands forgotten.
class ConfiguredLock : public ::testing::Test {
protected:
    void SetUp() override {
        host.reply("SD 'X'", "12");
        script = new lock(&host, "");
        host.attach(script);
        host.command("instance=X");
        host.command("index=5");
        host.clearSent();
    }
    void TearDown() override { delete script; }

    recording_host host;
    lock* script = nullptr;
};

TEST_F(ConfiguredLock, OtherKindsChangeNothing) {
    for (int32_t kind : {0, 4, 6, 7, 8, -1}) {
        int word = 77;
        EXPECT_EQ(script->callback(&word, kind), nullptr) << "kind " << kind;
    }
    EXPECT_TRUE(host.sent().empty());
    host.button("1", "");
    EXPECT_EQ(host.sent(), std::vector<std::string>{"IW 12 '1' 5 0"});
}

TEST_F(ConfiguredLock, PressIgnoresTheButtonRecord) {
    host.button("other", "alarm=ack");
    host.button("ActionAll", "alarm=2");
    host.button("AckAll", nullptr);
    EXPECT_EQ(host.sent(), std::vector<std::string>(3, "IW 12 '1' 5 0"));
}

TEST(Lock, WithoutHostEverythingIsANoOp) {
    lock* script = new lock(nullptr, "D:/pnl");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->callback(const_cast<char*>("instance=X"), vorn_kind_script), nullptr);
    EXPECT_EQ(script->callback(const_cast<char*>("index=5"), vorn_kind_script), nullptr);
    vorn_test::info_record record(0, 5, "1");
    EXPECT_EQ(script->callback(record.get(), vorn_kind_info), nullptr);
    vorn_test::button_record button("1", "");
    EXPECT_EQ(script->callback(button.get(), vorn_kind_button), nullptr);
    delete script;
}

}  // namespace
