/*
 * Sorts captured bytes into the module's output and what standard error carried before the load
 * mark. take() and before_load() lock, pull in pending bytes through the derived class's
 * collect(), which hands them to add(), and then read the result. add() searches standard error
 * until the mark is found once; after that, as for standard output from the start, bytes go
 * straight to keep().
 */
#include "isolation/output_capture.h"

#include <cstring>

namespace vorn_host {

captured_output output_capture::take() {
    std::lock_guard<std::mutex> hold(lock_);
    collect();
    captured_output out;
    // The swap leaves taken_ empty with zero cuts, so the next take starts with a full kept_limit
    // again.
    std::swap(out, taken_);
    return out;
}

std::string output_capture::before_load() {
    std::lock_guard<std::mutex> hold(lock_);
    collect();
    std::string text = early_;
    if (!loaded_) text += unmatched_;
    if (early_cut_ > 0) text += "\n(" + std::to_string(early_cut_) + " bytes more, not kept)";
    return text;
}

void output_capture::keep(stream s, const char* data, size_t size) {
    std::string& text = taken_.text[s];
    const size_t room = text.size() < kept_limit ? kept_limit - text.size() : 0;
    const size_t kept = size < room ? size : room;
    text.append(data, kept);
    taken_.cut[s] += size - kept;
}

void output_capture::add(stream s, const char* data, size_t size) {
    if (s == out || loaded_) {
        keep(s, data, size);
        return;
    }
    // Before the mark: the mark may arrive split over reads, so the bytes
    // that could begin it wait in unmatched_.
    std::string seen = unmatched_;
    seen.append(data, size);
    unmatched_.clear();
    const size_t mark_size = sizeof load_mark - 1;
    const size_t at = seen.find(load_mark, 0, mark_size);
    size_t early_end = seen.size();
    if (at != std::string::npos) {
        early_end = at;
    } else if (seen.size() >= mark_size) {
        // The last mark_size - 1 bytes may be the start of a mark: with a 32-byte mark and 100
        // bytes seen, 69 are settled as early and 31 wait for the next read.
        early_end = seen.size() - (mark_size - 1);
    } else {
        early_end = 0;
    }
    const size_t room = early_.size() < kept_limit ? kept_limit - early_.size() : 0;
    const size_t kept = early_end < room ? early_end : room;
    early_.append(seen, 0, kept);
    early_cut_ += early_end - kept;
    if (at == std::string::npos) {
        unmatched_ = seen.substr(early_end);
        return;
    }
    loaded_ = true;
    const size_t rest = at + mark_size;
    if (rest < seen.size()) keep(err, seen.data() + rest, seen.size() - rest);
}

}  // namespace vorn_host
