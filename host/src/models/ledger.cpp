#include "models/ledger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vorn_host {

char* ledger::hand_out(const std::string& text, const std::string& command, bool must_return, int line) {
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (!buffer) return nullptr;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    record r{serial_++, reply_entry{text, command, must_return, 0, line}};
    replies_[buffer] = r;
    if (must_return) ++open_;
    return buffer;
}

release_result ledger::take_back(const void* pointer) {
    release_result result;
    auto found = replies_.find(pointer);
    if (found == replies_.end()) return result;
    reply_entry& entry = found->second.entry;
    if (!entry.must_return) result.verdict = release_verdict::not_returnable;
    else if (entry.handed_back > 0) result.verdict = release_verdict::twice;
    else {
        result.verdict = release_verdict::ok;
        if (!found->second.reported) --open_;
    }
    ++entry.handed_back;
    result.entry = entry;
    return result;
}

std::vector<reply_entry> ledger::outstanding() const {
    std::vector<const record*> open;
    for (const auto& r : replies_) {
        if (r.second.entry.must_return && r.second.entry.handed_back == 0) open.push_back(&r.second);
    }
    std::sort(open.begin(), open.end(), [](const record* a, const record* b) { return a->serial < b->serial; });
    std::vector<reply_entry> result;
    for (const record* r : open) result.push_back(r->entry);
    return result;
}

std::vector<reply_entry> ledger::take_outstanding() {
    if (open_ == 0) return {};
    open_ = 0;
    std::vector<record*> open;
    for (auto& r : replies_) {
        if (r.second.entry.must_return && r.second.entry.handed_back == 0 && !r.second.reported) open.push_back(&r.second);
    }
    std::sort(open.begin(), open.end(), [](const record* a, const record* b) { return a->serial < b->serial; });
    std::vector<reply_entry> result;
    for (record* r : open) {
        r->reported = true;
        result.push_back(r->entry);
    }
    return result;
}

void ledger::clear() {
    for (auto& r : replies_) std::free(const_cast<void*>(r.first));
    replies_.clear();
    open_ = 0;
}

}  // namespace vorn_host
