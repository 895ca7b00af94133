/*
 * Keeps a bounded, numbered queue of published JSON lines and hands copies to waiting streams.
 * publish appends under the mutex and wakes the waiters; next sleeps until an id above the
 * caller's exists, the deadline passes or close is called, then copies out what that caller lacks.
 * close is one-way, and a counter under the same lock caps the streams.
 */
#include "serve/event_hub.h"

namespace vorn_host::serve {

void event_hub::publish(const std::string& text, bool state) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        kept_.push_back(hub_entry{++last_id_, state, text});
        bytes_ += text.size();
        // The newest entry stays even when it alone exceeds the byte limit, because trimming stops
        // at one.
        while (kept_.size() > 1 && (kept_.size() > keep_ || bytes_ > keep_bytes_)) {
            bytes_ -= kept_.front().text.size();
            kept_.pop_front();
        }
    }
    changed_.notify_all();
}

bool event_hub::next(uint64_t after, std::vector<hub_entry>& out, std::chrono::steady_clock::time_point deadline,
                     size_t history, size_t& skipped) {
    out.clear();
    skipped = 0;
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_until(hold, deadline, [&] { return closed_ || last_id_ > after; });
    if (after == 0) {
        // A new page: the newest report objects kept, then the newest state.
        const hub_entry* newest_state = nullptr;
        size_t reports = 0;
        for (const hub_entry& e : kept_) reports += e.state ? 0 : 1;
        // With 450 reports kept and a history of 400, the oldest 50 are passed over and 400
        // copied.
        skipped = reports > history ? reports - history : 0;
        size_t seen = 0;
        for (const hub_entry& e : kept_) {
            if (e.state) newest_state = &e;
            else if (seen++ >= skipped) out.push_back(e);
        }
        if (newest_state) out.push_back(*newest_state);
    } else {
        for (const hub_entry& e : kept_) {
            if (e.id > after) out.push_back(e);
        }
    }
    return !closed_;
}

void event_hub::close() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool event_hub::closed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
}

bool event_hub::claim_stream(size_t max) {
    std::lock_guard<std::mutex> hold(lock_);
    if (streams_ >= max) return false;
    ++streams_;
    return true;
}

void event_hub::release_stream() {
    std::lock_guard<std::mutex> hold(lock_);
    if (streams_ > 0) --streams_;
}

}  // namespace vorn_host::serve
