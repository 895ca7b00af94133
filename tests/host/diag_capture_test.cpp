// The capture of a component's diagnostics: what is written between drains
// comes back in order, and the capture file does not grow with the run.
#include <gtest/gtest.h>

#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "boundary/diag_capture.h"

using namespace vorn_host;

namespace {

#if !defined(_WIN32)
TEST(DiagCapture, ALongRunKeepsTheFileAsSmallAsOneCall) {
    diag_capture capture;
    capture.hold();  // standard error points at the capture file, as in a random run
    const std::string line(100, 'x');
    off_t largest = 0;
    bool all_back = true;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = std::to_string(i) + line + "\n";
        ASSERT_EQ(write(2, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        all_back = all_back && capture.drain() == text;
        struct stat st;
        ASSERT_EQ(fstat(2, &st), 0);
        if (st.st_size > largest) largest = st.st_size;
    }
    // Writes between two drains stay in order, and nothing is read twice.
    ASSERT_EQ(write(2, "a", 1), 1);
    ASSERT_EQ(write(2, "b", 1), 1);
    const std::string two = capture.drain();
    const std::string none = capture.drain();
    capture.release();
    EXPECT_TRUE(all_back);
    EXPECT_EQ(two, "ab");
    EXPECT_EQ(none, "");
    EXPECT_EQ(largest, 0) << "the file grew to " << largest << " bytes over 2000 drains";
}
#endif

}  // namespace
