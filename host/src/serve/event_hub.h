// The live stream to the pages: every report object and every new state, in
// order, each with a number, kept for a while so that a page that connects
// (or reconnects with Last-Event-ID) gets what it missed.
//
// Thread-safe: the session's reader publishes, each page's stream waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vorn_host::serve {

struct hub_entry {
    uint64_t id = 0;
    bool state = false;  // a state snapshot (a page needs only the newest)
    std::string text;    // one JSON object, one line
};

class event_hub {
public:
    // keep: how many entries are kept for pages that connect later, and in
    // how many bytes at most.
    explicit event_hub(size_t keep = 5000, size_t keep_bytes = 32u << 20) : keep_(keep), keep_bytes_(keep_bytes) {}

    // Publishes one object (text: a JSON object on one line).
    void publish(const std::string& text, bool state);

    // What a page that has seen everything up to after gets: the entries
    // after it, waiting until deadline for one when there is none yet.
    // after 0 (a new page): the newest history report objects kept (skipped:
    // how many older ones it does not get) and the newest state. Returns
    // false once the hub is closed (out: what was still to come).
    bool next(uint64_t after, std::vector<hub_entry>& out, std::chrono::steady_clock::time_point deadline,
              size_t history, size_t& skipped);
    bool next(uint64_t after, std::vector<hub_entry>& out, std::chrono::steady_clock::time_point deadline) {
        size_t skipped = 0;
        return next(after, out, deadline, static_cast<size_t>(-1), skipped);
    }

    // Ends every wait (the server stops).
    void close();
    bool closed() const;

    // Streams open now, and a claim on one (false when max are open).
    bool claim_stream(size_t max);
    void release_stream();

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<hub_entry> kept_;
    size_t keep_;
    size_t keep_bytes_;
    size_t bytes_ = 0;
    uint64_t last_id_ = 0;
    bool closed_ = false;
    size_t streams_ = 0;
};

}  // namespace vorn_host::serve
