// What the lock's scenario files (tests/scenarios/lock/, examples/lock/) cannot
// say, against the recording host: creation with a null or odd panel path and
// a PS reply the script must leave with the host, and a lock without a host.
// Every road of the lock is a scenario, played by vorn-host (and, as a DLL,
// by vorn-host and vorn-host.exe under wine: tests/dll_under_wine).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lock.h"
#include "recording_host.h"

namespace {

using vorn_test::recording_host;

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
