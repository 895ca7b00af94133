// The notification holders' in-place accessors: views, compares and integer
// conversions agree with the copying accessors, for every shape of record the
// host may hand in.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "recording_host.h"
#include "vorn_script_helper.h"

namespace {

using vorn_test::recording_host;

// Checks that reading a notification in place gives the same text and number as copying it out
// first. A view_script is called with info, button and command records, and its handlers store
// both readings of each field in a seen. The tests then compare the two, feeding records through a
// recording_host or, where pointers must be null, straight into callback. A last test takes the
// underlying compare function on its own.
struct seen {
    std::string copy;
    std::string view;
    // Holds what the ...Is() compares answered, not whether copy equals view; the tests check that
    // separately.
    bool viewIsCopy = false;
    int32_t number = 0;
};

// Records, for each text a handler can read, the copy, the view, whether
// each ...Is() agrees with the copy, and the ...Int() next to toInt().
class view_script : public vorn_script_helper {
public:
    explicit view_script(vorn_client_callback* host) : vorn_script_helper(host, "") {}

    void buttonCallback(buttonNotify* n) override {
        // The second compare must fail: it catches an idIs that says yes to everything, since no
        // test uses "\x01" as an id.
        id = {str(n->id()), n->idText(), n->idIs(n->id().c_str()) && !n->idIs("\x01"), 0};
        name = {str(n->messageName()), n->messageNameText(), n->messageNameIs(n->messageName().c_str()), 0};
        // No ...Is() is called for the message value, so the true here is a constant and carries
        // no result.
        value = {str(n->messageValue()), n->messageValueText(), true, 0};
    }
    int32_t infoCallback(infoNotify* n) override {
        value = {str(n->value()), n->valueText(), n->valueIs(n->value().c_str()) && !n->valueIs("\x01"),
                 n->valueInt()};
        // Converts the same text twice, once in place and once from a copy, so both must treat odd
        // input alike.
        sameNumber = n->valueInt() == n->value().toInt();
        return 0;
    }
    vorn_string commandCallback(commandNotify* n) override {
        name = {str(n->name()), n->nameText(), n->nameIs(n->name().c_str()) && !n->nameIs("\x01"), 0};
        value = {str(n->value()), n->valueText(), true, n->valueInt()};
        sameNumber = n->valueInt() == n->value().toInt();
        return vorn_string();
    }
    void numberCallback(int32_t) override {}

    // Passes the length along, so the text is not cut at an inner NUL.
    static std::string str(const vorn_string& s) { return std::string(s.c_str(), s.length()); }

    // The texts are stored as own strings, so the tests can read them after the callback has
    // returned.
    seen id, name, value;
    bool sameNumber = false;
};

TEST(NotifyViews, InfoValueInPlace) {
    // 2147483648 and -2147483649 lie one past the 32-bit limits, and " -12x" has a leading space
    // and a trailing letter. The test asks that both conversions agree and does not fix the number
    // itself.
    for (const char* text : {"1", "0", "", " -12x", "2147483648", "-2147483649", "abc", "%1"}) {
        SCOPED_TRACE(text);
        recording_host host;
        view_script script(&host);
        host.attach(&script);
        host.info(12, 5, text);
        EXPECT_EQ(script.value.view, script.value.copy);
        EXPECT_EQ(script.value.copy, text);
        EXPECT_TRUE(script.value.viewIsCopy);
        EXPECT_TRUE(script.sameNumber);
    }
}

TEST(NotifyViews, ButtonIdAndMessageInPlace) {
    struct button_case {
        const char* id;       // null: no id pointer
        const char* message;  // parsed by the host
        const char* name;
        const char* value;
    };
    const button_case cases[] = {
        {"ActionAll", "alarm=ack", "alarm", "ack"},
        {"1", "press", "press", ""},
        {nullptr, "a.b=c", "a", "c"},
        {"", "", "", ""},
    };
    for (const button_case& c : cases) {
        SCOPED_TRACE(c.message);
        recording_host host;
        view_script script(&host);
        host.attach(&script);
        host.button(c.id, c.message);
        // A null id reads as the empty text, the same as an id that is really empty.
        EXPECT_EQ(script.id.view, c.id != nullptr ? c.id : "");
        EXPECT_EQ(script.id.view, script.id.copy);
        EXPECT_TRUE(script.id.viewIsCopy);
        EXPECT_EQ(script.name.view, c.name);
        EXPECT_EQ(script.name.view, script.name.copy);
        EXPECT_TRUE(script.name.viewIsCopy);
        EXPECT_EQ(script.value.view, c.value);
        EXPECT_EQ(script.value.view, script.value.copy);
    }
}

TEST(NotifyViews, ButtonWithoutMessageReadsAsEmpty) {
    recording_host host;
    view_script script(&host);
    // Built by hand and passed straight to callback, so that both pointers reach the accessors as
    // null.
    vorn_button_record record = {};
    record.id = nullptr;
    record.message = nullptr;
    script.callback(&record, vorn_kind_button);
    EXPECT_EQ(script.id.view, "");
    EXPECT_EQ(script.name.view, "");
    EXPECT_EQ(script.value.view, "");
    EXPECT_TRUE(script.name.viewIsCopy);
}

TEST(NotifyViews, CommandNameAndValueInPlace) {
    // The shapes include a missing value, an empty name ("=7"), a second equals sign and an empty
    // command.
    for (const char* text : {"instance=main", "index=5", "index=-3x", "index", "=7", "a.b=c=d", ""}) {
        SCOPED_TRACE(text);
        recording_host host;
        view_script script(&host);
        host.attach(&script);
        host.command(text);
        EXPECT_EQ(script.name.view, script.name.copy);
        EXPECT_EQ(script.value.view, script.value.copy);
        EXPECT_TRUE(script.name.viewIsCopy);
        EXPECT_TRUE(script.sameNumber);
    }
    recording_host host;
    view_script script(&host);
    host.attach(&script);
    host.command(nullptr);
    EXPECT_EQ(script.name.view, "");
    EXPECT_EQ(script.value.view, "");
}

// The compares are exact, byte for byte, and read null as the empty text.
TEST(NotifyViews, ComparesAreExact) {
    EXPECT_TRUE(vorn_notify_same("instance", "instance"));
    EXPECT_FALSE(vorn_notify_same("instance", "Instance"));
    // A strict prefix must fail in both directions, which a compare stopping at the end of the
    // shorter text would get wrong.
    EXPECT_FALSE(vorn_notify_same("instance", "instanc"));
    EXPECT_FALSE(vorn_notify_same("instanc", "instance"));
    EXPECT_TRUE(vorn_notify_same(nullptr, ""));
    EXPECT_TRUE(vorn_notify_same("", nullptr));
    EXPECT_FALSE(vorn_notify_same(nullptr, "a"));
}

}  // namespace
