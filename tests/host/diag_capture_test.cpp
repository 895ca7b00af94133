// The diagnostics capture: what a component writes to standard error comes
// back once, in order, and the capture file does not grow with a long run.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "boundary/diag_capture.h"

namespace vorn_host {
namespace {

TEST(DiagCapture, LongHeldRunKeepsTheFileSmallAndLosesNothing) {
    diag_capture capture;
    capture.hold();
    const std::string line(1000, 'x');
    std::string drained;
    bool all_written = true;
    off_t largest = 0;
    const int rounds = 2000;  // 2 MB in all
    for (int i = 0; i < rounds; ++i) {
        const std::string text = std::to_string(i) + line + "\n";
        all_written = all_written && write(2, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        drained += capture.drain();
        struct stat file;
        if (fstat(2, &file) == 0 && file.st_size > largest) largest = file.st_size;
    }
    const std::string tail = "after the last drain";
    all_written = all_written && write(2, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
    capture.release();
    drained += capture.drain();

    ASSERT_TRUE(all_written);
    // The file holds at most what was written since the last drain.
    EXPECT_LE(largest, static_cast<off_t>(line.size() + 16));
    std::string expected;
    for (int i = 0; i < rounds; ++i) expected += std::to_string(i) + line + "\n";
    expected += tail;
    EXPECT_EQ(drained.size(), expected.size());
    EXPECT_TRUE(drained == expected);
}

TEST(DiagCapture, CallsAroundABeginAndEndEachGiveTheirOwnText) {
    diag_capture capture;
    std::string first, second;
    capture.begin();
    EXPECT_EQ(write(2, "one", 3), 3);
    capture.end();
    first = capture.drain();
    capture.begin();
    EXPECT_EQ(write(2, "two", 3), 3);
    second = capture.drain();
    capture.end();
    EXPECT_EQ(first, "one");
    EXPECT_EQ(second, "two");
    EXPECT_EQ(capture.drain(), "");
}

}  // namespace
}  // namespace vorn_host
