/*
 * Tracks each reply given to the component under a token, and whether it came back. hand_out()
 * makes the entry and take_back() judges its return, while entries stay until clear() so that a
 * second return can be recognised. open_ counts returnable replies neither handed back nor
 * reported yet.
 */
#include "models/ledger.h"


namespace vorn_host {

uint64_t ledger::hand_out(const std::string& text, const std::string& command, bool must_return, int line) {
    // clear() leaves serial_ alone, so a token from before it can't match a newer reply.
    const uint64_t token = ++serial_;
    replies_[token] = record{reply_entry{text, command, must_return, 0, line}};
    if (must_return) ++open_;
    return token;
}

const reply_entry* ledger::find(uint64_t token) const {
    auto found = replies_.find(token);
    return found == replies_.end() ? nullptr : &found->second.entry;
}

release_result ledger::take_back(uint64_t token) {
    release_result result;
    auto found = replies_.find(token);
    if (found == replies_.end()) return result;
    reply_entry& entry = found->second.entry;
    if (!entry.must_return) result.verdict = release_verdict::not_returnable;
    else if (entry.handed_back > 0) result.verdict = release_verdict::twice;
    else {
        result.verdict = release_verdict::ok;
        // take_outstanding() has already taken a reported reply out of open_, so a late return
        // must not count it down again.
        if (!found->second.reported) --open_;
    }
    // Counted whatever the verdict, and before the copy, so the result includes this return.
    ++entry.handed_back;
    result.entry = entry;
    return result;
}

std::vector<reply_entry> ledger::outstanding() const {
    std::vector<reply_entry> result;
    for (const auto& r : replies_) {
        if (r.second.entry.must_return && r.second.entry.handed_back == 0) result.push_back(r.second.entry);
    }
    return result;
}

std::vector<reply_entry> ledger::take_outstanding() {
    // Spares the walk over all replies when nothing is left to report.
    if (open_ == 0) return {};
    open_ = 0;
    std::vector<reply_entry> result;
    for (auto& r : replies_) {
        if (r.second.entry.must_return && r.second.entry.handed_back == 0 && !r.second.reported) {
            // Marks the reply so that each one is reported once, whereas outstanding() goes on
            // listing it until it is handed back.
            r.second.reported = true;
            result.push_back(r.second.entry);
        }
    }
    return result;
}

void ledger::clear() {
    replies_.clear();
    open_ = 0;
}

}  // namespace vorn_host
