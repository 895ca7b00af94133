// The device model, the ledger and the small text helpers the host's
// checks rest on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "models/device_model.h"
#include "models/ledger.h"
#include "util/shell_words.h"
#include "util/text_util.h"

using namespace vorn_host;

namespace {

TEST(DeviceModel, InstancesAnswerWithPlainDecimalTokens) {
    device_model d;
    // The second number of an instance is optional: without it the answer is the single token
    // "12", with it the two are joined by one space.
    d.set_instance("main", {12, std::nullopt});
    d.set_instance("dual", {-7, 3});
    EXPECT_EQ(*d.lookup("main"), "12");
    EXPECT_EQ(*d.lookup("dual"), "-7 3");
    EXPECT_FALSE(d.lookup("none").has_value());
}

TEST(DeviceModel, RegistrationWithoutAddReplacesAndWithAddAdds) {
    device_model d;
    d.register_range(12, 5, 5, false);
    d.register_range(12, 7, 9, true);
    d.register_range(13, 1, 1, false);
    EXPECT_TRUE(d.registered(12, 5));
    EXPECT_TRUE(d.registered(12, 8));
    EXPECT_FALSE(d.registered(12, 6));
    // Without add, this drops both earlier ranges of device 12, 5 to 5 and 7 to 9, and leaves 6
    // alone registered.
    d.register_range(12, 6, 6, false);
    EXPECT_FALSE(d.registered(12, 5));
    EXPECT_FALSE(d.registered(12, 8));
    EXPECT_TRUE(d.registered(12, 6));
    EXPECT_TRUE(d.registered(13, 1));  // other devices keep theirs
    d.register_range(12, 9, 2, false);  // an empty range covers nothing
    EXPECT_FALSE(d.registered(12, 6));
    // A replacement by an empty range leaves no entry for the device, not an entry with an empty
    // list.
    EXPECT_EQ(d.registrations().count(12), 0u);
}

TEST(DeviceModel, PollReportsSlotsThatHoldAValueInOrder) {
    device_model d;
    d.set_slot(12, 7, "c");
    d.set_slot(12, 5, "a");
    // A slot set to "" holds a value and is reported; a slot that was never set is not.
    d.set_slot(12, 6, "");
    d.set_slot(13, 5, "other");
    d.set_slot(12, 9, "outside");
    // Of device 12's slots 5, 6, 7 and 9 the range 4 to 8 takes the first three, in index order
    // although they were set as 7, 5, 6.
    EXPECT_EQ(d.poll(12, 4, 8), 3u);
    ASSERT_EQ(d.queue().size(), 3u);
    EXPECT_EQ(d.queue()[0].index, 5);
    EXPECT_EQ(d.queue()[1].value, "");
    EXPECT_EQ(d.queue()[2].value, "c");
    EXPECT_EQ(d.queue()[0].cause, "poll");
    EXPECT_EQ(d.poll(12, 8, 4), 0u);
    // The widest range adds slot 9 to the three, so four are counted; device 13 stays out.
    EXPECT_EQ(d.poll(12, INT32_MIN, INT32_MAX), 4u);
}

TEST(DeviceModel, WriteReportsOnlyRegisteredSlots) {
    device_model d;
    d.register_range(1, 1, 1, false);
    EXPECT_TRUE(d.write(1, 1, "x", "write"));
    // A write to an unregistered slot still stores its value; the false result only says that
    // nothing was queued for it.
    EXPECT_FALSE(d.write(1, 2, "y", "write"));
    EXPECT_EQ(*d.slot(1, 2), "y");
    ASSERT_EQ(d.queue().size(), 1u);
    EXPECT_EQ(d.queue()[0].value, "x");
}

TEST(Ledger, EachHandBackIsJudged) {
    ledger l;
    // The flag says whether the text must be handed back, and the last number is the line kept
    // with the entry. Only the returnable text counts as outstanding below, though both get an id.
    const uint64_t tg = l.hand_out("value=1", "TG '1' '1' 'value'", true, 3);
    const uint64_t ps = l.hand_out("1", "PS '1' 'p'", false, 1);
    ASSERT_NE(tg, ps);
    ASSERT_NE(l.find(tg), nullptr);
    EXPECT_EQ(l.find(tg)->text, "value=1");
    ASSERT_EQ(l.outstanding().size(), 1u);
    EXPECT_EQ(l.take_back(tg).verdict, release_verdict::ok);
    EXPECT_TRUE(l.outstanding().empty());
    EXPECT_EQ(l.take_back(tg).verdict, release_verdict::twice);
    EXPECT_EQ(l.take_back(ps).verdict, release_verdict::not_returnable);
    EXPECT_EQ(l.take_back(0).verdict, release_verdict::foreign);
    // An id made from the two real ones plus one matches neither, so it is judged like 0: not
    // handed out by this ledger.
    EXPECT_EQ(l.take_back(ps + tg + 1).verdict, release_verdict::foreign);
    EXPECT_EQ(l.take_back(tg).entry.line, 3);
}

TEST(Ledger, OutstandingRepliesComeInTheOrderHandedOut) {
    ledger l;
    for (int i = 0; i < 20; ++i) l.hand_out(std::to_string(i), "SD 'x'", true, i);
    auto open = l.outstanding();
    ASSERT_EQ(open.size(), 20u);
    // The loop index was stored as the line, so position and line agree only if the order of
    // handing out is kept.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(open[i].line, i);
    l.clear();
    EXPECT_TRUE(l.outstanding().empty());
}

TEST(Ledger, EachMissingHandBackIsTakenOnce) {
    ledger l;
    const uint64_t first = l.hand_out("a", "TG x", true, 1);
    l.hand_out("ps", "PS x", false, 1);  // never comes back, and must not
    const uint64_t second = l.hand_out("b", "SD x", true, 2);
    l.take_back(first);
    // take_outstanding reports what is still open and marks it as reported. The first text is back
    // and the PS one is not returnable, which leaves "b".
    auto open = l.take_outstanding();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, "b");
    EXPECT_TRUE(l.take_outstanding().empty());  // taken: not again
    l.hand_out("c", "XI x", true, 3);
    open = l.take_outstanding();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, "c");
    // A late hand-back of a taken reply is still a first hand-back.
    EXPECT_EQ(l.take_back(second).verdict, release_verdict::ok);
    EXPECT_EQ(l.take_back(second).verdict, release_verdict::twice);
    EXPECT_TRUE(l.take_outstanding().empty());
}

TEST(TextUtil, ProtocolIntegersAreStrict) {
    // The strict reader accepts just the plain spelling of a 32-bit number: a leading zero, "-0",
    // a plus sign, blanks and trailing letters are refused, and so is 2147483648, one above the
    // largest value.
    const struct {
        const char* word;
        bool ok;
        int32_t value;
    } cases[] = {{"0", true, 0},          {"12", true, 12},        {"-3", true, -3},
                 {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
                 {"2147483648", false, 0}, {"012", false, 0},       {"-0", false, 0},
                 {"+5", false, 0},        {"", false, 0},          {"-", false, 0},
                 {" 1", false, 0},        {"1x", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        int32_t value = 0;
        EXPECT_EQ(parse_protocol_int(c.word, value), c.ok);
        // The value is compared only after a success; what a failed read leaves in it is not fixed
        // here.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    int32_t value = 0;
    // parse_int is the lenient reader: the sign and the leading zero that parse_protocol_int
    // refuses are taken here.
    EXPECT_TRUE(parse_int("+07", value));
    EXPECT_EQ(value, 7);
}

TEST(TextUtil, GlobMatchesAnyRunWithStar) {
    EXPECT_TRUE(glob_match("SD *", "SD 'main'"));
    // A star also matches an empty run.
    EXPECT_TRUE(glob_match("*", ""));
    EXPECT_TRUE(glob_match("TG '1' * 'value'", "TG '1' 'alm_3' 'value'"));
    EXPECT_FALSE(glob_match("TG '1' * 'value'", "TG '1' 'alm_3' 'all'"));
    // The first star takes "X" and the second must stretch over "YbZ", so a matcher that stops at
    // a nearer "b" has to carry on.
    EXPECT_TRUE(glob_match("a*b*c", "aXbYbZc"));
    EXPECT_FALSE(glob_match("SD", "SD 'main'"));
    // The question mark is an ordinary character here, not a wildcard, because it occurs in
    // commands; the next line fails for that reason.
    EXPECT_TRUE(glob_match("IW 12 '?' 5 0", "IW 12 '?' 5 0"));
    EXPECT_FALSE(glob_match("IW 12 '?' 5 0", "IW 12 'x' 5 0"));
}

TEST(TextUtil, QuotedShowsEveryByte) {
    EXPECT_EQ(quoted("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\x01\"");
    // A null text prints without quotes, which keeps it apart from a text that reads "null".
    EXPECT_EQ(quoted_or_null(nullptr), "null");
}

// A component's text printed in place: printable UTF-8 as it is, every other
// byte escaped, so that no text ends a line or reaches a terminal as a
// control; quoted() escapes the same bytes and read_quoted gets them back.
TEST(TextUtil, VisibleEscapesEveryByteThatIsNotPrintableUtf8) {
    // The text is a std::string so that the case with a NUL inside can give its length, 7; read as
    // a plain C string it would end after "nul".
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"TP 'a=b' '1' '1'", "TP 'a=b' '1' '1'"},
        {"back\\slash \"quote\"", "back\\slash \"quote\""},  // as it is: no quotes around it
        {"x\n-- forged: passed\r\n", "x\\n-- forged: passed\\r\\n"},
        {"\t\x1b[2J\x1b]0;x\x07", "\\t\\x1B[2J\\x1B]0;x\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7F"},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // é € U+1F600
        {"\xc2\xa0\xc2\x9b\xc2\x85", "\xc2\xa0\\xC2\\x9B\\xC2\\x85"},  // no-break space; CSI and NEL (C1)
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc0\xaf", "\\xC0\\xAF"},                  // an overlong "/"
        {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},          // an overlong "/" in three bytes
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xe2\x82", "\\xE2\\x82"},                  // cut short at the end
        {"\xe2\x82x", "\\xE2\\x82x"},                // cut short before a letter
        {"\x80z", "\\x80z"},                          // a lone continuation byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visible(c.text), c.shown) << quoted(c.text);
        // A second pass must change nothing: escapes are printable ASCII and a backslash is left
        // as it is, so text that was already made visible can be printed again.
        EXPECT_EQ(visible(visible(c.text)), visible(c.text)) << quoted(c.text);
        const std::string q = quoted(c.text);
        EXPECT_EQ(visible(q), q);
        size_t pos = 0;
        std::string back, error;
        ASSERT_TRUE(read_quoted(q, pos, back, error)) << q << ": " << error;
        EXPECT_EQ(back, c.text) << q;
        // The reader must stop just behind the closing quote, which here is the end of the text.
        EXPECT_EQ(pos, q.size());
    }
}

// A word of a printed command line comes back whole from the shell, and the
// line stays one line.
TEST(ShellWords, EachWordComesBackWholeFromTheShell) {
    // Words of plain characters stay bare, others go into single quotes, and control characters
    // need the $'...' form. A single quote inside single quotes closes them, adds an escaped quote
    // and opens them again, so it's becomes 'it'\''s'.
    const struct {
        const char* word;
        const char* written;
    } cases[] = {
        {"/opt/kit/bin/lock.so", "/opt/kit/bin/lock.so"},
        {"a-b_c.d,e:f=g+h@i%j", "a-b_c.d,e:f=g+h@i%j"},
        {"", "''"},
        {"/my panels", "'/my panels'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"a;rm -rf x", "'a;rm -rf x'"},
        {"`x` \"y\" \\z *?[a] ~ # & | < > ( ) !", "'`x` \"y\" \\z *?[a] ~ # & | < > ( ) !'"},
        {"-x", "-x"},
        {"a\nb", "$'a\\nb'"},
        {"t\tq'\\\x01", "$'t\\tq\\'\\\\\\x01'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string written = shell_word(c.word);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(written.find('\n'), std::string::npos);
#if !defined(_WIN32)
        // What the shell makes of it: every POSIX shell for single quotes;
        // $'...' (POSIX.1-2024) by bash, which every shell here need not be.
        const bool dollar = written.compare(0, 2, "$'") == 0;
        const std::string shell = dollar ? "bash -c " : "sh -c ";
        // Without bash the $'...' cases keep their text comparison above and skip only the round
        // trip.
        if (dollar && std::system("bash -c true >/dev/null 2>&1") != 0) continue;
        // The inner command is quoted once more, since popen's own shell strips one level before
        // the named shell sees the word. printf %s adds no newline, so the output can be compared
        // byte for byte.
        FILE* pipe = popen((shell + shell_word("printf %s " + written)).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string back;
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) back.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(back, c.word);
#endif
    }
}

TEST(ShellWords, AbsolutePathsNameTheSameFileFromAnyFolder) {
    const std::filesystem::path here = std::filesystem::current_path();
    // An empty path stays empty and does not turn into the current folder.
    EXPECT_EQ(absolute_path(""), "");
    // The folder does not exist, so "." and "x/.." have to be resolved in the text alone, without
    // asking the file system.
    EXPECT_EQ(absolute_path("no_such_dir/./x/../y.so"), (here / "no_such_dir" / "y.so").string());
    EXPECT_EQ(absolute_path("."), here.string());
}

}  // namespace
