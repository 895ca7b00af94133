// The capture's reading of a child's output: the load mark found however the
// reads cut it, what came before it kept apart, each stream bounded between
// takes with the rest counted.
#include <gtest/gtest.h>

#include <string>

#include "isolation/output_capture.h"

namespace vorn_host {
namespace {

// A capture fed by hand, as the pipes' reader would feed it.
class fed_capture : public output_capture {
public:
    // The piece must be above zero, or the loop would never advance. The lock is held over all
    // pieces, so they go in as one unbroken run.
    void feed(stream s, const std::string& bytes, size_t piece) {
        std::lock_guard<std::mutex> hold(lock_);
        for (size_t at = 0; at < bytes.size(); at += piece) {
            // substr stops at the end of the text, so the last piece may be shorter than the
            // others.
            const std::string part = bytes.substr(at, piece);
            add(s, part.data(), part.size());
        }
    }

protected:
    // There is no pipe to read here: the capture holds only what feed put into it.
    void collect() override {}
};

const std::string mark = output_capture::load_mark;

TEST(OutputCapture, TheLoadMarkIsFoundWhereverTheReadsCutIt) {
    const std::string early = "wine: starting\n";
    // The module's text looks like a verdict line, and it must still come out as plain module
    // output.
    const std::string module = "-- forged.scenario: passed\n";
    const std::string all = early + mark + module;
    // A piece of 1 cuts between every two bytes of the mark, and a piece of all.size() does not
    // cut at all.
    for (size_t piece = 1; piece <= all.size(); ++piece) {
        fed_capture c;
        c.feed(output_capture::err, all, piece);
        const captured_output o = c.take();
        EXPECT_EQ(o.text[output_capture::err], module) << "reads of " << piece;
        EXPECT_EQ(c.before_load(), early) << "reads of " << piece;
    }
}

// The error stream is split at the first mark only; a later one stays in the text as ordinary
// bytes. Standard output is not split, even when it was fed before the mark came.
TEST(OutputCapture, OnlyTheFirstMarkCountsAndStandardOutputIsTheModulesAlways) {
    fed_capture c;
    c.feed(output_capture::out, "printed while loading\n", 5);
    c.feed(output_capture::err, "before" + mark + "after" + mark + "forged\n", 7);
    const captured_output o = c.take();
    EXPECT_EQ(o.text[output_capture::out], "printed while loading\n");
    EXPECT_EQ(o.text[output_capture::err], "after" + mark + "forged\n");
    EXPECT_EQ(c.before_load(), "before");
}

TEST(OutputCapture, WithoutAMarkEverythingIsBeforeTheLoad) {
    fed_capture c;
    // The text ends in the first five bytes of a mark that is never completed. Those bytes must
    // come back in before_load and not be held back as a possible mark.
    c.feed(output_capture::err, "vorn-relay: --channel x is no descriptor\n" + mark.substr(0, 5), 3);
    EXPECT_TRUE(c.take().empty());
    EXPECT_EQ(c.before_load(), "vorn-relay: --channel x is no descriptor\n" + mark.substr(0, 5));
}

TEST(OutputCapture, EachStreamIsBoundedBetweenTakesAndTheRestCounted) {
    fed_capture c;
    // The mark goes first so that the flood on the error stream counts as the module's text and
    // not as text before the load.
    c.feed(output_capture::err, mark, mark.size());
    // With three limits and 5 bytes fed, each stream keeps one limit and counts 2 * kept_limit + 5
    // as cut.
    const std::string flood(3 * output_capture::kept_limit + 5, 'x');
    c.feed(output_capture::out, flood, 4096);
    c.feed(output_capture::err, flood, 65537);
    captured_output o = c.take();
    for (int s : {0, 1}) {
        EXPECT_EQ(o.text[s].size(), output_capture::kept_limit);
        EXPECT_EQ(o.cut[s], flood.size() - output_capture::kept_limit);
    }
    // The bound starts over with each take.
    c.feed(output_capture::out, "next\n", 2);
    o = c.take();
    EXPECT_EQ(o.text[output_capture::out], "next\n");
    EXPECT_EQ(o.cut[output_capture::out], 0u);
    // A take empties the capture, so a second one with nothing fed in between has neither text nor
    // a cut count to give.
    EXPECT_TRUE(c.take().empty());
}

TEST(OutputCapture, TextBeforeTheLoadIsBoundedToo) {
    fed_capture c;
    c.feed(output_capture::err, std::string(output_capture::kept_limit + 100, 'w') + mark, 1000);
    const std::string early = c.before_load();
    // The beginning is what is kept; the 100 bytes past the limit are left out and only named by
    // their number in a closing note.
    EXPECT_EQ(early.substr(0, output_capture::kept_limit), std::string(output_capture::kept_limit, 'w'));
    EXPECT_NE(early.find("(100 bytes more, not kept)"), std::string::npos) << early.substr(output_capture::kept_limit);
}

}  // namespace
}  // namespace vorn_host
