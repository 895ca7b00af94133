// The host's own parsedCommand for button messages: the fields a component
// reads, filled the way the component parses its script commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boundary/message_builder.h"

using vorn_host::host_message;

namespace {

// One input text with the fields it must yield. has_value is kept apart from value because "a="
// and "index" both give an empty value, and only the first has one.
struct message_case {
    const char* text;
    const char* name;
    std::vector<std::string> subs;
    const char* value;
    bool has_value;
};

std::string dots(int count) {
    std::string text = "n";
    for (int i = 1; i <= count; ++i) text += "." + std::to_string(i);
    return text;
}

TEST(MessageBuilder, FillsTheFieldsAComponentReads) {
    // dots(33) builds "n.1.2" and so on up to ".33". The first 31 numbers become sub-fields of
    // their own and the 32nd takes the rest, "32.33=v", so the "=" is never split off and the
    // value stays empty.
    const std::string many = dots(33) + "=v";
    std::vector<std::string> many_subs;
    for (int i = 1; i < 32; ++i) many_subs.push_back(std::to_string(i));
    many_subs.push_back("32.33=v");
    const message_case cases[] = {
        {"instance=abc", "instance", {}, "abc", true},
        {"a.b.c=d.e", "a", {"b", "c"}, "d.e", true},
        {"index", "index", {}, "", false},
        {"=5", "", {}, "5", true},
        {"a..b", "a", {"", "b"}, "", false},
        {"a = b", "a ", {}, " b", true},
        {"a=", "a", {}, "", true},
        {"alarm=x=y", "alarm", {}, "x=y", true},
        {many.c_str(), "n", many_subs, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host_message m(c.text);
        const parsedCommand* p = m.get();
        EXPECT_STREQ(p->name, c.name);
        ASSERT_EQ(p->subCount, static_cast<int32_t>(c.subs.size()));
        for (size_t i = 0; i < c.subs.size(); ++i) EXPECT_EQ(p->subs[i], c.subs[i]);
        for (size_t i = c.subs.size(); i < parsedCommand::maxSubs; ++i) EXPECT_EQ(p->subs[i], host_message::empty());
        EXPECT_STREQ(p->value, c.value);
        EXPECT_EQ(p->hasValue, c.has_value ? 1 : 0);
        ASSERT_NE(p->buffer, nullptr);
        // Every text points into the buffer or at the host's empty text.
        const char* end = p->buffer + std::string(c.text).size() + 1;
        // end lies one past the terminator, because an empty value may point at the terminator
        // itself.
        for (const char* text : {p->name, p->value}) {
            EXPECT_TRUE(text == host_message::empty() || (text >= p->buffer && text < end));
        }
    }
}

TEST(MessageBuilder, ValueAfterAnEmptyValuePointsIntoTheBuffer) {
    host_message m("a=");
    EXPECT_NE(m.get()->value, host_message::empty());
    // In "a=" the value starts at index 2, the terminator after the "=". It is as empty as a
    // missing value, but the pointer tells the two apart.
    EXPECT_EQ(m.get()->value, m.get()->buffer + 2);
    host_message bare("index");
    EXPECT_EQ(bare.get()->value, host_message::empty());
    EXPECT_EQ(bare.get()->name, bare.get()->buffer);
}

TEST(MessageBuilder, NullAndEmptyTextsHaveNoBuffer) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        host_message m(text);
        // These compare pointers, not characters: a null text and "" must both give the one shared
        // empty text.
        EXPECT_EQ(m.get()->name, host_message::empty());
        EXPECT_EQ(m.get()->value, host_message::empty());
        EXPECT_EQ(m.get()->subCount, 0);
        EXPECT_EQ(m.get()->hasValue, 0);
        EXPECT_EQ(m.get()->buffer, nullptr);
    }
}

TEST(MessageBuilder, CopiesTheText) {
    std::string text = "alarm=ack";
    host_message m(text.c_str());
    // Changing the source after the build shows whether the message still leans on it; the name
    // must go on reading "alarm".
    text[0] = 'X';
    EXPECT_STREQ(m.get()->name, "alarm");
    EXPECT_NE(static_cast<const void*>(m.get()->buffer), static_cast<const void*>(text.c_str()));
}

}  // namespace
