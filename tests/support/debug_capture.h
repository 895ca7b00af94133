// debug_capture: catches what the framework writes to the debugger output.
//
// While one lives, every text passed to vorn_debug_write is recorded here
// instead of going to the debugger output (standard error off Windows); its
// destructor puts the default channel back. One at a time.
//
//   vorn_test::debug_capture debug;
//   script.infoWrite(12, longValue, 5, false);
//   EXPECT_EQ(debug.text(), "The IW string is too long (max 256 chars)\n");
#pragma once

#include <string>
#include <vector>

#include "vorn_debug_output.h"

namespace vorn_test {

class debug_capture {
public:
    debug_capture() { vorn_debug_set_sink(&debug_capture::receive, this); }
    ~debug_capture() { vorn_debug_set_sink(nullptr, nullptr); }
    debug_capture(const debug_capture&) = delete;
    debug_capture& operator=(const debug_capture&) = delete;

    // Each text as written, in order.
    const std::vector<std::string>& writes() const { return writes_; }
    // All texts joined, as a debugger would show them.
    std::string text() const {
        std::string all;
        for (const std::string& write : writes_) all += write;
        return all;
    }
    void clear() { writes_.clear(); }

private:
    static void receive(const char* text, void* context) {
        static_cast<debug_capture*>(context)->writes_.push_back(text);
    }

    std::vector<std::string> writes_;
};

}  // namespace vorn_test
