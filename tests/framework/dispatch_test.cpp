// The component boundary: construction, destruction and the dispatcher.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "allocation_tracking_host.h"
#include "probe_script.h"
#include "recording_host.h"

namespace {

using vorn_test::allocation_tracking_host;
using vorn_test::kept_reply;
using vorn_test::probe_script;
using vorn_test::recording_host;

// Drives a probe_script through callback with the notification kinds a host uses, then checks what
// its handlers recorded and what reached the host. The recording_host plays the calling side: it
// passes events to the attached script and logs the commands that come back. Fixture tests share
// one host and one script within a test; the reply-buffer tests swap in a host that tracks
// allocations, and the lifecycle tests build their scripts by hand because construction and
// destruction are the subject. A reply travels from commandReply through callback to the caller,
// who owes one release call for the non-null block.
class Dispatch : public ::testing::Test {
protected:
    // The host is declared first because the script takes its address and because members are
    // destroyed in reverse: the script's destructor still sends "AS", so the host must outlive it.
    recording_host host;
    probe_script script{&host, "D:/pnl"};

    // The script holds a pointer to the host, but the host learns of the script only here;
    // host.info, host.button and host.command need that link to have a target. The fixture is
    // rebuilt for each test, so both logs start empty.
    void SetUp() override { host.attach(&script); }
};

TEST_F(Dispatch, ConstructionSendsNothingAndLeavesAlarmHandlingOff) {
    // The fixture has already built and attached the script, so an empty log covers both steps.
    EXPECT_TRUE(host.sent().empty());
    EXPECT_FALSE(script.alarmHandlingSet());
}

TEST_F(Dispatch, InfoReachesInfoCallbackWithDeviceIndexAndValue) {
    EXPECT_EQ(host.info(12, 5, "1"), nullptr);  // the handler's 77 is not returned
    // ASSERT rather than EXPECT: it ends the test before calls[0] is read from an empty vector.
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].handler, "info");
    EXPECT_EQ(script.calls[0].device, 12);
    EXPECT_EQ(script.calls[0].index, 5);
    EXPECT_EQ(script.calls[0].value, "1");
}

TEST_F(Dispatch, InfoCarriesLongValuesAndExtremeNumbers) {
    const std::string value(300, 'v');
    // Both ends of the 32-bit range and a 300-character text have to arrive whole, so the path to
    // the handler may neither narrow the numbers nor cut the value at a fixed size.
    host.info(INT32_MIN, INT32_MAX, value.c_str());
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].device, INT32_MIN);
    EXPECT_EQ(script.calls[0].index, INT32_MAX);
    EXPECT_EQ(script.calls[0].value, value);
}

TEST_F(Dispatch, ButtonReachesButtonCallbackWithIdAndMessage) {
    // The name ends at the first dot and the value starts after the equals sign, so "alarm.x=2"
    // gives "alarm" and "2", and the "x" shows up in neither.
    EXPECT_EQ(host.button("1", "alarm.x=2"), nullptr);
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].handler, "button");
    EXPECT_EQ(script.calls[0].id, "1");
    EXPECT_EQ(script.calls[0].name, "alarm");
    EXPECT_EQ(script.calls[0].value, "2");
}

TEST_F(Dispatch, ButtonWithoutIdOrMessageReadsAsEmptyTexts) {
    vorn_test::button_record noId(nullptr, "press=1");
    vorn_test::button_record noMessage("1", "press=1");
    // The message is cleared only after the record was built from "press=1", so this record still
    // has its id and lacks nothing but the message pointer.
    noMessage.record.message = nullptr;
    script.callback(noId.get(), vorn_kind_button);
    script.callback(noMessage.get(), vorn_kind_button);
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[0].id, "");
    EXPECT_EQ(script.calls[0].name, "press");
    EXPECT_EQ(script.calls[1].id, "1");
    EXPECT_EQ(script.calls[1].name, "");
    EXPECT_EQ(script.calls[1].value, "");
}

TEST_F(Dispatch, NullInfoOrButtonRecordIsIgnored) {
    EXPECT_EQ(script.callback(nullptr, vorn_kind_info), nullptr);
    EXPECT_EQ(script.callback(nullptr, vorn_kind_button), nullptr);
    // Alarm handling can steer buttons away from buttonCallback, so the null record is tried in
    // that state too; it must be dropped before its fields are looked at.
    script.setAlarmHandling(true);
    EXPECT_EQ(script.callback(nullptr, vorn_kind_button), nullptr);
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(host.sent().empty());
}

TEST_F(Dispatch, WithoutAlarmHandlingEveryButtonReachesButtonCallback) {
    // These ids and messages resemble alarm traffic, but the fixture leaves alarm handling off, so
    // they must land in buttonCallback like ordinary buttons.
    const char* const buttons[][2] = {
        {"ActionAll", "alarm=ack"}, {"AckAll", "x"}, {"alm_1", "alarm=2"}, {"1", ""}};
    for (const auto& button : buttons) host.button(button[0], button[1]);
    ASSERT_EQ(script.calls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(script.calls[i].handler, "button");
        // Comparing by position also pins the order: calls arrive as the buttons were pressed.
        EXPECT_EQ(script.calls[i].id, buttons[i][0]);
    }
    EXPECT_TRUE(host.sent().empty());
}

TEST_F(Dispatch, ScriptCommandIsParsedForCommandCallback) {
    // "a.b.c=d.e" splits into the name "a", cut at the first dot, and the value "d.e", whose own
    // dot is kept because it comes after the equals sign.
    EXPECT_EQ(host.command("a.b.c=d.e"), std::nullopt);  // empty reply: null
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].handler, "command");
    EXPECT_EQ(script.calls[0].id, "a");
    EXPECT_EQ(script.calls[0].value, "d.e");
    EXPECT_EQ(script.calls[0].index, 2);
    EXPECT_TRUE(script.calls[0].buffered);
}

TEST_F(Dispatch, NullScriptCommandReachesCommandCallbackWithEmptyNameAndValue) {
    // Unlike a null info or button record, a null command is not dropped: the handler still runs
    // once, with empty texts.
    EXPECT_EQ(host.command(nullptr), std::nullopt);
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].id, "");
    EXPECT_EQ(script.calls[0].value, "");
    EXPECT_EQ(script.calls[0].index, 0);
    EXPECT_FALSE(script.calls[0].buffered);
}

TEST_F(Dispatch, NonEmptyReplyComesBackAsABufferReleasedWithKindFive) {
    script.commandReply = "abc";
    // A writable array, because callback takes a plain void* and a string literal would not
    // convert to it.
    char text[] = "instance=main";
    void* reply = script.callback(text, vorn_kind_script);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::memcmp(reply, "abc", 4), 0);  // three characters and the NUL
    EXPECT_EQ(script.callback(reply, vorn_kind_release), nullptr);

    // Each call gets a buffer of its own.
    void* first = script.callback(text, vorn_kind_script);
    void* second = script.callback(text, vorn_kind_script);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both buffers are still held here. Had the first been released before the second call, the
    // allocator could have handed out the same address again and the comparison would prove
    // nothing.
    EXPECT_NE(first, second);
    script.callback(first, vorn_kind_release);
    script.callback(second, vorn_kind_release);

    script.commandReply = std::string(1000, 'r');
    EXPECT_EQ(host.command("x"), script.commandReply);
}

// Whatever its length against the command's, the host sees exactly the
// reply's bytes, its own text stays as it was, and the one release with kind 5
// frees the block (the sanitizer build sees any overrun, double release or
// leak).
TEST_F(Dispatch, ReplyBytesAreExactWhateverTheirLengthAgainstTheCommand) {
    // Four rows answer the 10-character "echo=hello" with 5, 1, 10 and 11 characters, so a buffer
    // sized by the command instead of the reply would fit some rows and fail at the edge.
    const struct {
        std::string command;
        std::string reply;
    } cases[] = {
        {"echo=hello", "hello"},               // shorter than the command
        {"echo=hello", "h"},                   // one character
        {"echo=hello", "0123456789"},          // exactly the command's length
        {"echo=hello", "0123456789A"},         // one longer
        {"x", std::string(1000, 'r')},         // far longer
        {"a.b.c=d.e", "a"},                    // the parse cut the copy at every mark
        {std::string(300, 'c'), std::string(299, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.size());
        script.commandReply = c.reply;
        std::string text = c.command;
        // The parse cuts its text at the marks, so this copy shows whether a cut landed in the
        // caller's buffer instead of the script's own.
        const std::string before = text;
        void* reply = script.callback(&text[0], vorn_kind_script);
        ASSERT_NE(reply, nullptr);
        // The std::string is built up to the first NUL, so a missing terminator or a stray byte
        // changes the length and fails the compare.
        EXPECT_EQ(std::string(static_cast<const char*>(reply)), c.reply);
        EXPECT_EQ(text, before);
        EXPECT_EQ(script.callback(reply, vorn_kind_release), nullptr);
    }
}

// The buffer of a non-empty reply is a block of its own from malloc, exactly
// the reply and its NUL (length + 1 bytes, whatever the command's length), and
// the parse's copy of the command is freed before callback returns; the
// release with kind 5 gives the buffer to free. An empty reply is null and
// leaves nothing allocated. The script without a host answers the same.
TEST(DispatchReplyBuffer, IsExactlyTheReplyAndItsNulInABlockOfItsOwn) {
    const struct {
        const char* what;
        bool withHost;
        std::string command;
        std::string reply;
    } cases[] = {
        {"a short reply to a long command", true, "a.b.c=d.e", "a"},
        {"a short reply to a far longer command", true, std::string(300, 'c'), "ok"},
        {"a reply longer than the command", true, "x", std::string(1000, 'r')},
        {"a reply as long as the command", true, "echo=hello", "0123456789"},
        {"no host", false, "go=fast", "abc"},
        {"bytes above 0x7f", true, "name=\xc3\xa9t\xc3\xa9\xff\x80", "\xc3\xa9\xff\x80"},
        {"an empty reply", true, "echo=hello", ""},
        {"an empty reply, no host", false, "go=fast", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each row, so blocks left over from one row cannot blur the counts of the
        // next.
        allocation_tracking_host host;
        probe_script script(c.withHost ? &host : nullptr, "D:/pnl");
        // The host is attached in the "no host" rows as well: it still makes the calls, while the
        // script merely has no pointer back to it.
        host.attach(&script);
        script.commandReply = c.reply;

        const kept_reply kept = host.keep(c.command);
        // Read right after the call and before the buffer is handed back, so it counts what the
        // call itself left allocated.
        const std::size_t heldAfterCall = host.blocks().held();
        ASSERT_EQ(script.calls.size(), 1u);
        // The call's first block is the parse's copy of the command.
        const vorn_test::tracked_block* const parseCopy = host.blocks().at(kept.firstOrder);
        ASSERT_NE(parseCopy, nullptr);
        // Ties the tracker's entry to the pointer the handler saw. The checks on size and release
        // below rest on this match, hence the ASSERT.
        ASSERT_EQ(parseCopy->address, script.calls[0].copy);
        EXPECT_EQ(parseCopy->size, c.command.size() + 1);
        // The tracker's entry outlives the block, so the test can ask about the release without
        // touching freed memory.
        EXPECT_TRUE(parseCopy->freed) << "the parse's copy of the command is still allocated";

        if (c.reply.empty()) {
            EXPECT_EQ(kept.buffer, nullptr);
            EXPECT_EQ(heldAfterCall, 0u);
            // An empty reply has no buffer, so the size rule below does not apply: it would ask
            // for 1 byte where the answer is null.
            continue;
        }
        ASSERT_NE(kept.buffer, nullptr);
        EXPECT_TRUE(kept.tracked) << "the reply buffer is not a live block from malloc";
        // Allocation order is compared, not the address, since malloc may give a later block the
        // address of one already freed.
        EXPECT_NE(kept.order, parseCopy->order) << "the reply was written into the parse's copy";
        // For the reply "ok" to a 300-character command this means 3 bytes, not 301.
        EXPECT_EQ(kept.size, c.reply.size() + 1);
        EXPECT_EQ(std::memcmp(kept.buffer, c.reply.c_str(), c.reply.size() + 1), 0);
        // The one block still held is the reply itself, so the parse's copy and other working
        // memory are gone by now.
        EXPECT_EQ(heldAfterCall, 1u) << "blocks left allocated besides the reply";
        EXPECT_TRUE(host.sent().empty());

        host.handBackAll();
        EXPECT_EQ(host.blocks().held(), 0u);
    }
}

// A host that keeps the replies until it hands them back holds the replies'
// bytes: a thousand one-character answers to 300-character commands are two
// thousand bytes, not three hundred thousand.
TEST(DispatchReplyBuffer, AHostKeepingRepliesHoldsTheirBytesNotTheCommands) {
    allocation_tracking_host host;
    probe_script script(&host, "D:/pnl");
    host.attach(&script);
    script.commandReply = "y";
    // 6 characters of "query=" and 294 more make the 300-character command.
    const std::string command = "query=" + std::string(294, 'q');
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(host.keep(command).text, "y");
    // Checked first, because the counts below mean something only if the tracker had room for the
    // blocks.
    EXPECT_FALSE(host.blocks().overflowed());
    // 1000 replies of one character and one NUL each: 1000 * 2 = 2000.
    EXPECT_EQ(host.keptBytes(), 2000u);
    EXPECT_EQ(host.blocks().held(), 1000u);
    host.handBackAll();
    EXPECT_EQ(host.blocks().held(), 0u);
}

TEST_F(Dispatch, ReleaseOfNullDoesNothing) {
    // An empty reply is null, so a caller may release whatever it received without testing it
    // first.
    EXPECT_EQ(script.callback(nullptr, vorn_kind_release), nullptr);
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(Dispatch, NumberPassesTheDataWordAsA32BitInteger) {
    const int32_t numbers[] = {0, 1, -1, 42, INT32_MIN, INT32_MAX};
    for (int32_t number : numbers) {
        // Going through intptr_t widens the number with its sign, so on a 64-bit build -1 fills
        // the whole word and the handler must still see -1.
        void* word = reinterpret_cast<void*>(static_cast<intptr_t>(number));
        EXPECT_EQ(script.callback(word, vorn_kind_number), nullptr);
    }
    ASSERT_EQ(script.calls.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(script.calls[i].handler, "number");
        // The probe keeps the number in its device field.
        EXPECT_EQ(script.calls[i].device, numbers[i]);
    }
}

TEST_F(Dispatch, NumberTakesTheLow32BitsOfAWiderWord) {
    // With 32-bit pointers the cast below would drop the upper half before the call, leaving
    // nothing to test.
    if (sizeof(void*) < 8) GTEST_SKIP() << "pointers are 32 bits wide";
    // The upper half 0x12345678 must vanish, and the lower half 0x80000005 has its top bit set, so
    // it arrives as a negative int32_t; the check therefore compares unsigned values.
    const uint64_t word = 0x1234567880000005ull;
    script.callback(reinterpret_cast<void*>(static_cast<uintptr_t>(word)), vorn_kind_number);
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(script.calls[0].device), 0x80000005u);
}

TEST_F(Dispatch, DataAndExtraReachTheirHandlersWithThePointer) {
    int payload = 0;
    EXPECT_EQ(script.callback(&payload, vorn_kind_data), nullptr);
    EXPECT_EQ(script.callback(&payload, vorn_kind_extra), nullptr);
    // Null is passed on to the data handler, not swallowed as it is for info and button records.
    EXPECT_EQ(script.callback(nullptr, vorn_kind_data), nullptr);
    ASSERT_EQ(script.calls.size(), 3u);
    EXPECT_EQ(script.calls[0].handler, "data");
    EXPECT_EQ(script.calls[0].data, &payload);
    EXPECT_EQ(script.calls[1].handler, "extra");
    EXPECT_EQ(script.calls[1].data, &payload);
    EXPECT_EQ(script.calls[2].data, nullptr);
}

TEST_F(Dispatch, OtherKindsDoNothingAndAnswerNull) {
    char text[] = "instance=main";
    const int32_t kinds[] = {0, 8, 9, 100, -1, INT32_MIN, INT32_MAX};
    // A readable text goes with each kind, so a wrong dispatch would reach a handler and show up
    // in calls.
    for (int32_t kind : kinds) EXPECT_EQ(script.callback(text, kind), nullptr) << "kind " << kind;
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(host.sent().empty());
}

// The framework's own data and extra handlers do nothing.
class bare_script : public vorn_script_helper {
public:
    using vorn_script_helper::vorn_script_helper;
    // The overrides share one counter, so a single check that it stayed 0 shows that data and
    // extra were not routed to another handler either.
    void buttonCallback(buttonNotify*) override { ++handled; }
    int32_t infoCallback(infoNotify*) override { return ++handled; }
    vorn_string commandCallback(commandNotify*) override {
        ++handled;
        return vorn_string();
    }
    void numberCallback(int32_t) override { ++handled; }
    int handled = 0;
};

TEST(DispatchDefaults, DataAndExtraDoNothingUnlessOverridden) {
    recording_host host;
    bare_script script(&host, "");
    int payload = 0;
    EXPECT_EQ(script.callback(&payload, vorn_kind_data), nullptr);
    EXPECT_EQ(script.callback(&payload, vorn_kind_extra), nullptr);
    EXPECT_EQ(script.handled, 0);
    EXPECT_TRUE(host.sent().empty());
}

// Destruction: the derived part goes first, then the framework sends "AS".
class closing_script : public probe_script {
public:
    // The result goes into a bool owned by the caller, since the script no longer exists when the
    // test reads it.
    closing_script(recording_host* host, bool* destroyedBeforeAS)
        : probe_script(host, "D:/pnl"), host_(host), destroyedBeforeAS_(destroyedBeforeAS) {}
    // A derived destructor body runs before its base destructors, so finding no "AS" at this point
    // shows that the framework sends it later.
    ~closing_script() override { *destroyedBeforeAS_ = host_->sentWith("AS").empty(); }

private:
    recording_host* host_;
    bool* destroyedBeforeAS_;
};

TEST(DispatchLifecycle, DestructorSendsASAfterTheDerivedPart) {
    recording_host host;
    host.replyPrefix("AS", "ok");  // the reply to AS is never handed back (ledger)
    bool destroyedBeforeAS = false;
    vorn_client_callback* script = new closing_script(&host, &destroyedBeforeAS);
    EXPECT_TRUE(host.sent().empty());
    delete script;  // through the interface, as the host does
    EXPECT_TRUE(destroyedBeforeAS);
    // Comparing the whole list proves "AS" went out exactly once and nothing else with it.
    EXPECT_EQ(host.sent(), std::vector<std::string>{"AS"});
}

TEST(DispatchLifecycle, WithoutHostNothingIsSentAtAll) {
    // Allocated on the heap so that the destructor can run as an explicit last step of the test.
    probe_script* script = new probe_script(nullptr, "D:/pnl");
    script->controlEnable("1", "1");
    script->infoPoll(1, 2, 3);
    EXPECT_EQ(script->send("CE '1' '1'"), nullptr);
    script->handBack(nullptr);
    delete script;  // no host: no "AS", no crash
}

TEST(DispatchLifecycle, PathIsCopiedAtConstruction) {
    recording_host host;
    char path[] = "D:/pnl";
    probe_script script(&host, path);
    // "X:/zz" needs 6 bytes and the array has 7, so the overwrite fits. Had the script kept the
    // pointer, the command would name 'X:/zz/p1.vorn_ui'.
    std::strcpy(path, "X:/zz");
    script.panelShow("1", "p1.vorn_ui", "");
    EXPECT_EQ(host.last(), "PS '1' 'D:/pnl/p1.vorn_ui'");
}

TEST(DispatchLifecycle, NullPathIsTheEmptyDirectory) {
    recording_host host;
    probe_script script(&host, nullptr);
    script.panelShow("1", "p1.vorn_ui", "");
    // With an empty directory no slash is put in front, so the file name stands alone.
    EXPECT_EQ(host.last(), "PS '1' 'p1.vorn_ui'");
}

}  // namespace
