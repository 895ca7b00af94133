// parsedCommand: name[.sub...][=value] split in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parsedCommand.h"
#include "vorn_button_message.h"

namespace {

// One row: a text and the fields its parse must give, filled in by position, so the member order
// matters. isNull asks for a null pointer, which text cannot express; subs lists just the set
// sub-fields.
struct parse_case {
    const char* label;
    bool isNull;
    std::string text;
    std::string name;
    std::vector<std::string> subs;
    std::string value;
    bool hasValue;
};

std::string repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// Both table tests run these rows, so one added here is checked against build and against the
// host's split alike. An empty sub-field is still an entry: "a." expects one, "a" expects none.
std::vector<parse_case> parseCases() {
    const std::vector<std::string> k31(31, "k");
    std::vector<std::string> subs32(31, "k");
    // limit32 is copied while subs32 still holds 31 entries; each then gets its own 32nd, so the
    // copy must stay before both push_back calls.
    std::vector<std::string> limit32 = subs32;
    limit32.push_back("k=v");      // 32 dots: the scan ends before the "="
    subs32.push_back("k.k=v");     // 33 dots: the rest of the text
    const std::vector<std::string> empty31(31, "");
    std::vector<std::string> emptyLimit32 = empty31;
    emptyLimit32.push_back("=v");  // short text, 32 dots: the scan ends before the "="
    return {
        {"name and value", false, "instance=abc", "instance", {}, "abc", true},
        {"sub-fields and a dotted value", false, "a.b.c=d.e", "a", {"b", "c"}, "d.e", true},
        {"name only", false, "index", "index", {}, "", false},
        {"empty name", false, "=5", "", {}, "5", true},
        {"empty sub-field", false, "a..b", "a", {"", "b"}, "", false},
        {"nothing trimmed", false, "a = b", "a ", {}, " b", true},
        {"empty value after =", false, "a=", "a", {}, "", true},
        {"further = in the value", false, "a=b=c", "a", {}, "b=c", true},
        {"trailing dot", false, "a.", "a", {""}, "", false},
        {"sub-field ends at =", false, "alarm.x=2", "alarm", {"x"}, "2", true},
        {"leading dot", false, ".x", "", {"x"}, "", false},
        {"31 sub-fields then a value", false, "n" + repeat(".k", 31) + "=v", "n", k31, "v", true},
        {"32 sub-fields: = no longer seen", false, "n" + repeat(".k", 32) + "=v", "n", limit32, "",
         false},
        {"33 dots: the 32nd holds the rest", false, "n" + repeat(".k", 33) + "=v", "n", subs32, "",
         false},
        // Short texts are scanned byte by byte.
        {"32 dots in a short text: = no longer seen", false, repeat(".", 32) + "=v", "", emptyLimit32, "",
         false},
        {"31 dots in a short text then a value", false, repeat(".", 31) + "=v", "", empty31, "v", true},
        {"marks on both sides of a word's edge", false, "abcdefg.ijklmno=q", "abcdefg", {"ijklmno"}, "q",
         true},
        {"mark first in the second word", false, "abcdefgh.j", "abcdefgh", {"j"}, "", false},
        {"mark in the last byte after whole words", false, "abcdefghijklmnop=", "abcdefghijklmnop", {}, "",
         true},
        {"bytes above 0x7f and next to the marks", false, "\xff\x80-/\xae\xbd<>.\x2f\x3c=\xfe", "\xff\x80-/\xae\xbd<>",
         {"\x2f\x3c"}, "\xfe", true},
        {"null text", true, "", "", {}, "", false},
        {"empty text", false, "", "", {}, "", false},
        // Texts of 48 bytes and more are scanned a run at a time.
        {"long name and value", false, repeat("n", 60) + "=" + repeat("v.=", 20), repeat("n", 60), {},
         repeat("v.=", 20), true},
        {"long sub-fields", false, "a." + repeat("s", 50) + ".." + repeat("t", 50) + "=x.y", "a",
         {repeat("s", 50), "", repeat("t", 50)}, "x.y", true},
        {"long text, = first", false, "=" + repeat("a.b", 30), "", {}, repeat("a.b", 30), true},
        {"long text without marks", false, repeat("instance", 10), repeat("instance", 10), {}, "", false},
        {"long text ending in a dot", false, repeat("x", 70) + ".", repeat("x", 70), {""}, "", false},
    };
}

// Tells by address whether a field lies in the parse's own buffer. The end is inclusive because an
// empty last field points at the final NUL: in "a=", length 2, the value is at offset 2.
bool inBuffer(const parsedCommand& command, const char* pointer, std::size_t length) {
    return command.buffer != nullptr && pointer >= command.buffer &&
           pointer <= command.buffer + length;
}

// Contents are compared first, then addresses, since an empty field in the buffer and an unset one
// both read as "".
TEST(ParsedCommand, ParsesEveryCaseOfTheTable) {
    for (const parse_case& c : parseCases()) {
        SCOPED_TRACE(c.label);
        parsedCommand command;
        ASSERT_TRUE(command.build(c.isNull ? nullptr : c.text.c_str()));
        // Zero for the null row as well as the empty one, so both take the no-buffer branch below.
        const std::size_t length = c.text.size();

        EXPECT_STREQ(command.name, c.name.c_str());
        EXPECT_STREQ(command.value, c.value.c_str());
        EXPECT_EQ(command.hasValue, c.hasValue ? 1 : 0);
        // Fatal, because the loops below rely on this count to part set sub-fields from unset
        // ones. It ends the whole test, so later rows do not run.
        ASSERT_EQ(command.subCount, static_cast<int32_t>(c.subs.size()));
        for (std::size_t i = 0; i < c.subs.size(); ++i) {
            EXPECT_STREQ(command.subs[i], c.subs[i].c_str()) << "sub-field " << i;
            EXPECT_TRUE(inBuffer(command, command.subs[i], length)) << "sub-field " << i;
        }
        // Compares pointers, not text: a slot past subCount must hold the shared empty text
        // itself.
        for (int i = command.subCount; i < parsedCommand::maxSubs; ++i)
            EXPECT_EQ(command.subs[i], parsedCommand::empty) << "unset sub-field " << i;

        if (length == 0) {
            // No buffer: every field is the shared empty text.
            EXPECT_EQ(command.buffer, nullptr);
            EXPECT_EQ(command.name, parsedCommand::empty);
            EXPECT_EQ(command.value, parsedCommand::empty);
        } else {
            ASSERT_NE(command.buffer, nullptr);
            // The parse must work on its own copy, never on the caller's bytes.
            EXPECT_NE(command.buffer, c.text.c_str());
            // The name always starts the buffer, also when it is empty.
            EXPECT_EQ(command.name, command.buffer);
            // "a=" has an empty value inside the buffer, while "a" has none and points at the
            // shared empty text.
            if (c.hasValue)
                EXPECT_TRUE(inBuffer(command, command.value, length));
            else
                EXPECT_EQ(command.value, parsedCommand::empty);
        }
        command.release();
        EXPECT_EQ(command.buffer, nullptr);
    }
}

// A host splits a button message with vorn_button_message.h, in its own copy:
// the fields the component's own parse gives, for every case of the table.
TEST(ParsedCommand, AHostsSplitOfAButtonMessageIsTheComponentsParse) {
    // A separate object from parsedCommand::empty, so each side's unset fields can be recognised
    // by that side's own address.
    static const char hostEmpty[1] = {'\0'};
    for (const parse_case& c : parseCases()) {
        SCOPED_TRACE(c.label);
        parsedCommand component;
        ASSERT_TRUE(component.build(c.isNull ? nullptr : c.text.c_str()));
        // Writable, because the split is made in place, and declared before host, whose fields
        // point into it. The vector frees this memory, so host is not released below.
        std::vector<char> copy(c.text.begin(), c.text.end());
        copy.push_back('\0');
        parsedCommand host;
        // An empty text goes in as null, to match the component's parse, which keeps no buffer for
        // either.
        vorn_split_button_message(&host, c.isNull || c.text.empty() ? nullptr : copy.data(), hostEmpty);

        EXPECT_EQ(host.subCount, component.subCount);
        EXPECT_EQ(host.hasValue, component.hasValue);
        // Slots 0 and 1 are name and value, and sub-field i is slot 2 + i, so a failure at "field
        // 3" means subs[1]. Unset slots are compared too.
        const char* hostTexts[2 + parsedCommand::maxSubs] = {host.name, host.value};
        const char* componentTexts[2 + parsedCommand::maxSubs] = {component.name, component.value};
        for (int i = 0; i < parsedCommand::maxSubs; ++i) {
            hostTexts[2 + i] = host.subs[i];
            componentTexts[2 + i] = component.subs[i];
        }
        for (int i = 0; i < 2 + parsedCommand::maxSubs; ++i) {
            // The same text at the same place: in the buffer at the same
            // offset, or the side's own empty text.
            EXPECT_STREQ(hostTexts[i], componentTexts[i]) << "field " << i;
            // By address again: the name of "=5" is empty but set, so neither side may count it as
            // unset.
            const bool hostUnset = hostTexts[i] == hostEmpty;
            EXPECT_EQ(hostUnset, componentTexts[i] == parsedCommand::empty) << "field " << i;
            // The two buffers lie at different addresses, so offsets are compared: in "a.b.c=d.e"
            // the value is at 6 on both sides. Without a component buffer there is no base to
            // subtract.
            if (!hostUnset && component.buffer != nullptr) {
                EXPECT_EQ(hostTexts[i] - host.buffer, componentTexts[i] - component.buffer) << "field " << i;
            }
        }
        EXPECT_EQ(host.buffer == nullptr, component.buffer == nullptr);
        component.release();
    }
}

// Split in the caller's array, the first dot would become a NUL and the text would read "a".
TEST(ParsedCommand, LeavesTheCallersTextAlone) {
    char text[] = "a.b=c";
    parsedCommand command;
    ASSERT_TRUE(command.build(text));
    EXPECT_STREQ(text, "a.b=c");
    command.release();
}

// The first parse fills two sub-fields and a value, the second just a name, so anything left over
// from the first would show. The release comes before the second build, which takes a new buffer.
TEST(ParsedCommand, RebuildingStartsFromNothing) {
    parsedCommand command;
    ASSERT_TRUE(command.build("a.b.c=d"));
    command.release();
    ASSERT_TRUE(command.build("x"));
    EXPECT_STREQ(command.name, "x");
    EXPECT_EQ(command.subCount, 0);
    EXPECT_EQ(command.subs[0], parsedCommand::empty);
    EXPECT_EQ(command.value, parsedCommand::empty);
    EXPECT_EQ(command.hasValue, 0);
    command.release();
}

// A null text is a successful parse, not a failure, and release may be repeated on it.
TEST(ParsedCommand, ReleasingAParseOfNothingFreesNothing) {
    parsedCommand command;
    ASSERT_TRUE(command.build(nullptr));
    command.release();
    command.release();  // buffer stays null: still nothing to free
    EXPECT_EQ(command.buffer, nullptr);
}

TEST(ParsedCommand, EmptySentinelIsOneSharedEmptyText) {
    ASSERT_NE(parsedCommand::empty, nullptr);
    EXPECT_STREQ(parsedCommand::empty, "");
    // An empty name in the buffer is told from an unset one by its address.
    parsedCommand command;
    // The name here is the empty text at offset 0 of the buffer, before the value "5"; EXPECT_NE
    // on the two pointers compares addresses, not contents.
    ASSERT_TRUE(command.build("=5"));
    EXPECT_NE(command.name, parsedCommand::empty);
    command.release();
}

}  // namespace
