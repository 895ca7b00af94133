// allocation_tracking_host: a recording_host that keeps the script's kind-3
// reply buffers until it hands them back, and knows the size of each from the
// framework's own malloc call (tracked_allocations).
//
// A host that keeps replies holds what the framework allocated for them: the
// bytes of the replies, not of the commands they answered.
//
//   vorn_test::allocation_tracking_host host;
//   probe_script script(&host, "D:/pnl");  // or nullptr: no host to send to
//   host.attach(&script);
//   const vorn_test::kept_reply kept = host.keep("echo=hello");
//   EXPECT_EQ(kept.size, 6u);
//   host.handBackAll();
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "recording_host.h"
#include "tracked_allocations.h"
#include "vorn_client_callback.h"

namespace vorn_test {

struct kept_reply {
    void* buffer;            // as the script returned it (null for none)
    std::string text;        // its text when returned
    bool tracked;            // the buffer is a live block the tracker saw made
    std::size_t size;        // the size asked for it
    std::size_t order;       // its order among the tracked blocks
    std::size_t firstOrder;  // the order the call's first block got
};

class allocation_tracking_host : public recording_host {
public:
    void attach(vorn_client_callback* script) {
        recording_host::attach(script);
        script_ = script;
    }

    // Kind 3 with a copy of text; the buffer returned is kept, not handed
    // back. Fails the test when the script changed the text it was given.
    kept_reply keep(const std::string& text) {
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        kept_reply kept{nullptr, std::string(), false, 0, 0, blocks_.count()};
        if (script_ == nullptr) {
            ADD_FAILURE() << "allocation_tracking_host: no script attached";
        } else {
            kept.buffer = script_->callback(copy.data(), vorn_kind_script);
            EXPECT_EQ(std::string(copy.data()), text) << "the script changed the host's command text";
        }
        if (kept.buffer != nullptr) {
            kept.text = static_cast<const char*>(kept.buffer);
            if (const tracked_block* block = blocks_.find(kept.buffer)) {
                kept.tracked = !block->freed;
                kept.size = block->size;
                kept.order = block->order;
            }
        }
        kept_.push_back(kept);
        return kept;
    }

    // The bytes the framework allocated for the replies kept and not yet
    // handed back.
    std::size_t keptBytes() const {
        std::size_t bytes = 0;
        for (const kept_reply& kept : kept_) bytes += kept.size;
        return bytes;
    }

    // Hands every kept buffer back (kind 5) and fails the test for each that
    // the release did not give back to free. Call it before the script goes:
    // a buffer not handed back stays allocated.
    void handBackAll() {
        for (const kept_reply& kept : kept_) {
            if (kept.buffer == nullptr || script_ == nullptr) continue;
            EXPECT_EQ(script_->callback(kept.buffer, vorn_kind_release), nullptr);
            EXPECT_TRUE(blocks_.freed(kept.buffer))
                << "the reply \"" << kept.text << "\" was not freed when handed back";
        }
        kept_.clear();
    }

    const tracked_allocations& blocks() const { return blocks_; }

private:
    tracked_allocations blocks_;
    std::vector<kept_reply> kept_;  // operator new: not tracked
    vorn_client_callback* script_ = nullptr;
};

}  // namespace vorn_test
