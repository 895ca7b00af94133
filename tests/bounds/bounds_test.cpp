// The host's bounds on what it reads and keeps: files opened once and capped,
// long texts shown as a prefix with their length, commands kept for
// expectations in bounded memory, faults counted past the reported ones, the
// JSON report's diagnostics appended in place and its long texts cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "reports/json_report.h"
#include "session/tally.h"
#include "util/file_read.h"
#include "util/kept_text.h"
#include "util/text_util.h"

using namespace vorn_host;

namespace {

// A folder of its own for the files a test makes, removed after it.
class scratch : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so the template has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/vorn-bounds-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string folder_;
};

TEST_F(scratch, FilesAreReadOnceRegularAndCapped) {
    const std::string fifo = folder_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = folder_ + "/sparse";
    {
        // truncate needs an existing path, so the stream creates the file first; extending it then
        // sets the size to 1073741824 bytes without writing any.
        std::ofstream(sparse, std::ios::binary) << "";
        ASSERT_EQ(truncate(sparse.c_str(), 1 << 30), 0);  // a GiB that costs nothing
    }
    struct row {
        std::string path;
        uint64_t limit;
        file_read result;
        // The file's content where ok is expected, otherwise the message expected in why.
        std::string text_or_why;
    };
    // The limit itself is still allowed: 64 bytes pass under a limit of 64 and 65 are refused.
    const std::vector<row> rows = {
        {file("ok", "create\n"), 64, file_read::ok, "create\n"},
        {file("at_limit", std::string(64, 'x')), 64, file_read::ok, std::string(64, 'x')},
        {file("empty", ""), 64, file_read::ok, ""},
        {file("over", std::string(65, 'x')), 64, file_read::too_large, "65 bytes, above the limit of 64 bytes"},
        {sparse, 16u << 20, file_read::too_large, "1073741824 bytes, above the limit of 16777216 bytes (16 MiB)"},
        {folder_ + "/none", 64, file_read::unreadable, "no such file"},
        {folder_, 64, file_read::unreadable, "it is a folder"},
        {fifo, 64, file_read::unreadable, "not a regular file (a FIFO)"},  // no writer: never waited on
        {"/dev/zero", 64, file_read::unreadable, "not a regular file (a character device)"},
    };
    for (const row& r : rows) {
        // The marker shows whether a refused read touched the caller's string; an empty start
        // could not tell an untouched string from a cleared one.
        std::string text = "unchanged";
        std::string why;
        const file_read got = read_text_file(r.path, text, r.limit, &why);
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(r.result)) << r.path;
        EXPECT_EQ(got == file_read::ok ? text : why, r.text_or_why) << r.path;
        if (got != file_read::ok) {
            EXPECT_EQ(text, "unchanged") << r.path;
        }
    }
    std::string head;
    // The literal is split after \x7F because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one.
    EXPECT_TRUE(read_file_start(file("module", "\x7F" "ELF and more"), 4, head));
    EXPECT_EQ(head, "\x7F" "ELF");
    // head still holds the four bytes of the read before, so the empty result below shows that a
    // failed read clears it, whereas read_text_file leaves its string alone.
    EXPECT_FALSE(read_file_start(fifo, 4, head));
    EXPECT_EQ(head, "");
}

TEST(LongTexts, APrefixCutBeforeASequenceWithTheLengthOfTheRest) {
    struct row {
        std::string text;
        size_t limit;
        std::string prefix;
    };
    // Three bytes in UTF-8. After "ab" they take offsets 2 to 4, so limits 3 and 4 fall inside the
    // sequence and 5 just behind it.
    const std::string euro = "\xE2\x82\xAC";
    const std::vector<row> rows = {
        {"short", 8, "short"},
        {"abcdefghij", 4, "abcd"},
        {"ab" + euro + "z", 3, "ab"},            // not the euro sign's first byte alone
        {"ab" + euro + "z", 4, "ab"},            // nor two of its three
        {"ab" + euro + "z", 5, "ab" + euro},
        {"ab\xFF\xFF\xFFz", 3, "ab\xFF"},        // bytes that are no sequence: cut where the limit is
        {"\x80\x80\x80\x80\x80", 2, "\x80\x80"},
    };
    for (const row& r : rows) EXPECT_EQ(text_prefix(r.text, r.limit), r.prefix) << r.text;
    // The limit counts bytes of the source, not of the escaped output: the newline is one of the
    // four although it is shown as two characters, and 9 - 4 leaves 5.
    EXPECT_EQ(quoted_prefix("abc\ndefgh", 4), "\"abc\\n\" (and 5 bytes more)");
    EXPECT_EQ(quoted_prefix("abc", 4), "\"abc\"");
    // The escape byte counts as one although it is shown as four characters: a, ESC, [ and 2 are
    // kept of 10 bytes, which leaves 6.
    EXPECT_EQ(visible_prefix("a\x1B[2Jbcdef", 4), "a\\x1B[2 (and 6 bytes more)");
    const std::string huge(16u << 20, 'x');
    // The 64 bytes leave room for the quotes and the note on the rest; the size of the source must
    // not show in the result.
    EXPECT_LT(quoted_prefix(huge).size(), shown_text_limit + 64);
}

TEST(KeptText, ALongCommandKeptAsPrefixLengthAndHashStillCompares) {
    const std::string long_one = std::string(1 << 20, 'k') + "end";
    const kept_text kept(long_one);
    EXPECT_TRUE(kept.equals(long_one));
    std::string last_differs = long_one;
    // Same length and same prefix as the original: a comparison of those two alone would accept
    // this text, so the hash has to tell them apart.
    last_differs.back() = 'E';
    EXPECT_FALSE(kept.equals(last_differs));
    EXPECT_FALSE(kept.equals(long_one + "x"));
    // The opposite case: this text agrees with the kept prefix in every byte and is merely
    // shorter.
    EXPECT_FALSE(kept.equals(long_one.substr(0, shown_text_limit)));
    EXPECT_EQ(kept.shown(), std::string(shown_text_limit, 'k') + " (and " +
                                std::to_string(long_one.size() - shown_text_limit) + " bytes more)");
    const kept_text short_one("SD 'main'");
    EXPECT_TRUE(short_one.equals("SD 'main'"));
    EXPECT_FALSE(short_one.equals("SD 'mains'"));
    EXPECT_EQ(short_one.shown(), "SD 'main'");
}

TEST(Tally, FaultsPastTheReportedOnesAreCountedAndProblemsKeptBounded) {
    tally t;
    session_config config;
    t.on(ev::began{"s.scenario", config});
    size_t reported = 0;
    for (size_t i = 0; i < tally::reported_faults + 500; ++i) {
        // admit_fault does the counting, also when it answers false: summary.faults reaches
        // reported_faults + 500 below although only the admitted faults are sent as events.
        if (!t.admit_fault()) continue;
        ++reported;
        t.on(ev::fault{"s.scenario:2", "fault " + std::to_string(i)});
    }
    for (int i = 0; i < 7; ++i) t.on(ev::expectation{step_kind::expect_none, 3, "expect none", false, "s.scenario:3", "more"});
    EXPECT_EQ(reported, tally::reported_faults);
    EXPECT_EQ(t.summary.faults, tally::reported_faults + 500);
    EXPECT_EQ(t.summary.faults_not_reported, 500u);
    EXPECT_EQ(t.summary.failed_expectations, 7u);
    EXPECT_EQ(t.summary.problems.size(), tally::kept_problems);
    // The 500 faults that were never reported plus the 7 failed expectations, which came when the
    // list was already full.
    EXPECT_EQ(t.summary.problems_not_kept, 507u);
    // The list keeps the first problems, not the latest: faults 0 to 999 fill it and nothing later
    // pushes them out.
    EXPECT_EQ(t.summary.problems.back(), "s.scenario:2: fault 999");
}

TEST(JsonReport, DiagnosticsAppendInPlaceAndLongTextsAreCutWithTheirLength) {
    std::ostringstream out;
    json_report report(out);
    session_config config;
    report.on(ev::began{"s.scenario", config});
    report.on(ev::step_began{step_kind::script, 2, "script go"});
    delivery d;
    d.data.kind = 3;
    d.data.form = notification::form_kind::text;
    d.what = "kind 3 script";
    d.data.text = std::string(shown_text_limit + 10, 't');
    report.on(ev::called{d});
    const std::string block(4096, 'd');
    const std::string command(16u << 20, 'c');
    // Every fiftieth pass, from 0 to 1950, also sends a command, which makes 40. They fall between
    // the diagnostics blocks, so the blocks must be joined across them.
    for (int i = 0; i < 2000; ++i) {
        report.on(ev::diagnostics{block});
        // The reply is one byte over the limit, the smallest that must be cut and given a
        // reply_length.
        if (i % 50 == 0) report.on(ev::command_sent{command, std::string(shown_text_limit + 1, 'r'), "", command_code::malformed, host_command{}});
    }
    report.on(ev::returned{ev::returned::null, ""});
    session_summary summary;
    summary.file = "s.scenario";
    report.on(ev::ended{summary});
    std::istringstream lines(out.str());
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // The first line holds the whole step as one JSON object, with its calls nested inside.
    const nlohmann::json step = nlohmann::json::parse(line);
    const nlohmann::json& call = step["calls"][0];
    // All 8192000 bytes are kept uncut. That is just under 8 MiB, so the size bound at the end
    // leaves little more than 1 MiB for everything else.
    EXPECT_EQ(call["diagnostics"].get<std::string>().size(), 2000u * 4096u);
    EXPECT_EQ(call["text"].get<std::string>().size(), shown_text_limit);
    EXPECT_EQ(call["text_length"], shown_text_limit + 10);
    ASSERT_EQ(call["commands"].size(), 40u);
    EXPECT_EQ(call["commands"][0]["text"].get<std::string>().size(), shown_text_limit);
    EXPECT_EQ(call["commands"][0]["text_length"], 16u << 20);
    EXPECT_EQ(call["commands"][0]["reply_length"], shown_text_limit + 1);
    // Forty commands of 16 MiB add 320 KiB to the report, not 640 MiB.
    EXPECT_LT(out.str().size(), (8u << 20) + (1u << 20));
}

}  // namespace
