// Alarm actions: ActionAll and AckAll act on every "alm_" control of panel 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_capture.h"
#include "recording_host.h"
#include "vorn_script_helper.h"

namespace {

using vorn_test::recording_host;
using strings = std::vector<std::string>;

// A script that may switch the interception on and records the buttons that
// reach it.
class alarm_script : public vorn_script_helper {
public:
    alarm_script(vorn_client_callback* host, bool handling) : vorn_script_helper(host, "") {
        // With false the interception stays off, and AlarmHandlingOff expects the same buttons to
        // reach buttonCallback with nothing sent to the host.
        alarmHandling = handling;
    }
    // Runs for the buttons the interception lets through, so an empty list after a press means the
    // press was taken as an alarm action. The id is copied into a std::string, so the record does
    // not depend on how long the notification lives.
    void buttonCallback(buttonNotify* notification) override {
        buttons.push_back(notification->id().c_str());
    }
    int32_t infoCallback(infoNotify*) override { return 0; }
    vorn_string commandCallback(commandNotify*) override { return vorn_string(); }
    void numberCallback(int32_t) override {}

    strings buttons;
};

// Used both as the key for the host's list reply and as the first command expected of an action,
// so it must match the script's text byte for byte.
const char* const listCommand = "XI '1' 'alm_'";

// Property and value share the first pair of quotes, then come panel and control: put("value",
// "4", "alm_1") gives TP 'value=4' '1' 'alm_1'.
std::string put(const std::string& property, const std::string& value, const std::string& control) {
    return "TP '" + property + "=" + value + "' '1' '" + control + "'";
}

std::string get(const std::string& control) { return "TG '1' '" + control + "' 'value'"; }

// GoogleTest builds a new fixture for each test, so replies changed inside one test do not carry
// over to the next.
class AlarmActions : public ::testing::Test {
protected:
    recording_host host;
    vorn_test::debug_capture debug;  // keeps traces of mismatched replies off stderr
    // Declared after host because it takes the host's address: members are built in this order and
    // destroyed in reverse, so the script goes before the host it points to.
    alarm_script script{&host, true};

    void SetUp() override {
        host.attach(&script);
        // Two controls in different states: an acknowledgement must turn alm_1 (state 1) into 4
        // but only read alm_2 (state 3). The expected lists below rest on this difference.
        host.reply(listCommand, "alm_1,alm_2");
        host.reply(get("alm_1"), "value=1");
        host.reply(get("alm_2"), "value=3");
    }
};

TEST_F(AlarmActions, AckRuleSetsOnlyActiveOrOutOfRangeStatesToFour) {
    struct ack_case {
        const char* reply;  // the TG reply; null: none
        bool setToFour;
    };
    // States 0 and 2 to 5 stay as they are, while 1 and the numbers outside 0 to 5 become 4. Text
    // that is no number, an empty value and a missing reply must not cause a write either.
    const ack_case cases[] = {
        {"value=1", true},    {"value=7", true},    {"value=-2", true},  {"value=6", true},
        {"value=0", false},   {"value=2", false},   {"value=3", false},  {"value=4", false},
        {"value=5", false},   {"value=abc", false}, {"value=", false},   {nullptr, false},
        {"state=1", false},  // another property: read as the empty text
    };
    for (const ack_case& c : cases) {
        SCOPED_TRACE(c.reply != nullptr ? c.reply : "no reply");
        // One host serves the whole table, so the commands of the case before must be dropped
        // first.
        host.clearSent();
        host.reply(listCommand, "alm_1");
        host.reply(get("alm_1"), c.reply);
        host.button("ActionAll", "alarm=ack");
        // The alarm property is written before the state is read, and the write of 4 can come only
        // after that read. For "value=7" four commands are expected, for "value=5" three.
        strings expected = {listCommand, put("alarm", "ack", "alm_1"), get("alm_1")};
        if (c.setToFour) expected.push_back(put("value", "4", "alm_1"));
        EXPECT_EQ(host.sent(), expected);
    }
    // Checked once after the loop: the list is not cleared between cases, so a single press that
    // leaked through would show here.
    EXPECT_TRUE(script.buttons.empty());
}

struct button_case {
    const char* label;
    const char* id;
    const char* message;
    // The complete sequence of commands in order, so an extra or swapped command fails too.
    strings sent;
    bool reachesButtonCallback;
};

TEST_F(AlarmActions, ButtonsActAsTheirMessagesSay) {
    // Action 4 writes 4 to the alarm property and then follows the ack rule. alm_1 is finished
    // before alm_2 is begun, and alm_2 gets no value write because its state is 3.
    const strings ackBoth = {listCommand,        put("alarm", "4", "alm_1"), get("alm_1"),
                             put("value", "4", "alm_1"), put("alarm", "4", "alm_2"), get("alm_2")};
    const strings twoBoth = {listCommand, put("alarm", "2", "alm_1"), put("value", "2", "alm_1"),
                             put("alarm", "2", "alm_2"), put("value", "2", "alm_2")};
    // The length of the action decides: "ack" and "4" read the state first, another single
    // character is written to value as a number, and longer texts such as "clear" or "-1" touch
    // only the alarm property.
    const button_case cases[] = {
        {"ack, in list order", "ActionAll", "alarm=ack",
         {listCommand, put("alarm", "ack", "alm_1"), get("alm_1"), put("value", "4", "alm_1"),
          put("alarm", "ack", "alm_2"), get("alm_2")},
         false},
        {"AckAll acts as 4", "AckAll", "whatever=1", ackBoth, false},
        {"AckAll with no message", "AckAll", nullptr, ackBoth, false},
        {"AckAll with an alarm message", "AckAll", "alarm=2", ackBoth, false},
        {"4 acts as ack", "ActionAll", "alarm=4", ackBoth, false},
        {"action 2 writes without reading", "ActionAll", "alarm=2", twoBoth, false},
        {"sub-fields still name alarm", "ActionAll", "alarm.x=2", twoBoth, false},
        {"clear changes no state", "ActionAll", "alarm=clear",
         {listCommand, put("alarm", "clear", "alm_1"), put("alarm", "clear", "alm_2")}, false},
        {"ACK is not ack", "ActionAll", "alarm=ACK",
         {listCommand, put("alarm", "ACK", "alm_1"), put("alarm", "ACK", "alm_2")}, false},
        {"-1 is two characters", "ActionAll", "alarm=-1",
         {listCommand, put("alarm", "-1", "alm_1"), put("alarm", "-1", "alm_2")}, false},
        {"no = : empty action", "ActionAll", "alarm",
         {listCommand, put("alarm", "", "alm_1"), put("alarm", "", "alm_2")}, false},
        {"one character, not a digit: its number is 0", "ActionAll", "alarm=x",
         {listCommand, put("alarm", "x", "alm_1"), put("value", "0", "alm_1"),
          put("alarm", "x", "alm_2"), put("value", "0", "alm_2")},
         false},
        {"9 is written as it is", "ActionAll", "alarm=9",
         {listCommand, put("alarm", "9", "alm_1"), put("value", "9", "alm_1"),
          put("alarm", "9", "alm_2"), put("value", "9", "alm_2")},
         false},
        {"ActionAll with another message", "ActionAll", "other=2", {}, true},
        {"ActionAll with a longer name", "ActionAll", "alarms=2", {}, true},
        {"ActionAll with no message", "ActionAll", nullptr, {}, true},
        {"id is exact", "actionall", "alarm=ack", {}, true},
        {"an alarm control itself", "alm_1", "alarm=ack", {}, true},
        {"any other button", "1", "", {}, true},
    };
    for (const button_case& c : cases) {
        SCOPED_TRACE(c.label);
        host.clearSent();
        script.buttons.clear();
        vorn_test::button_record record(c.id, c.message);
        // Set on the record itself, so that the script meets a null pointer and not an empty text,
        // whatever the constructor made of a null message.
        if (c.message == nullptr) record.record.message = nullptr;
        // Calls the script directly, not through host.button, because the record may have been
        // altered above. A button is answered with null whether or not it was intercepted.
        EXPECT_EQ(script.callback(record.get(), vorn_kind_button), nullptr);
        EXPECT_EQ(host.sent(), c.sent);
        EXPECT_EQ(script.buttons, c.reachesButtonCallback ? strings{c.id} : strings{});
    }
}

TEST_F(AlarmActions, EmptyListMakesTheActionANoOp) {
    // The cast gives both elements the type const char*; a bare nullptr beside a text would leave
    // the list without a common type.
    for (const char* reply : {"", static_cast<const char*>(nullptr)}) {
        host.clearSent();
        host.reply(listCommand, reply);
        host.button("ActionAll", "alarm=ack");
        host.button("AckAll", "");
        host.button("ActionAll", "alarm=2");
        // One list request per press and nothing after it. The extra parentheses keep the macro
        // from splitting the braces at their commas.
        EXPECT_EQ(host.sent(), (strings{listCommand, listCommand, listCommand}));
    }
}

TEST_F(AlarmActions, AlarmActionCanBeCalledDirectly) {
    // Without a button notification the action text is given bare, and the commands equal those of
    // ActionAll with "alarm=2".
    script.alarmAction("2");
    EXPECT_EQ(host.sent(), (strings{listCommand, put("alarm", "2", "alm_1"), put("value", "2", "alm_1"),
                                    put("alarm", "2", "alm_2"), put("value", "2", "alm_2")}));
}

TEST_F(AlarmActions, EveryListAndStateReplyIsHandedBackOnce) {
    host.button("ActionAll", "alarm=ack");
    host.button("AckAll", "");
    EXPECT_EQ(host.outstanding(), 0u);
    // Two presses with three replies each: the list first, then the state of each control. The TP
    // writes leave no entry here.
    EXPECT_EQ(host.handedBack(), (strings{listCommand, get("alm_1"), get("alm_2"), listCommand,
                                          get("alm_1"), get("alm_2")}));
}

// Builds its own host and script because the fixture's script has the interception on. The list
// reply is set so that an action taken by mistake would find a control to write to.
TEST(AlarmHandlingOff, EveryButtonReachesButtonCallback) {
    recording_host host;
    host.reply(listCommand, "alm_1");
    alarm_script script(&host, false);
    host.attach(&script);
    host.button("ActionAll", "alarm=ack");
    host.button("AckAll", "");
    host.button("ActionAll", "alarm=2");
    host.button("alm_1", "alarm=ack");
    EXPECT_EQ(script.buttons, (strings{"ActionAll", "AckAll", "ActionAll", "alm_1"}));
    EXPECT_TRUE(host.sent().empty());
}

}  // namespace
