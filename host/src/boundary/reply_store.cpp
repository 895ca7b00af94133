/*
 * Keeps malloc'd copies of reply texts in a map from address to token, so a pointer handed back
 * can be recognised without reading it.
 */
#include "boundary/reply_store.h"

#include <cstdlib>
#include <cstring>

namespace vorn_host {

char* reply_store::hand_out(const std::string& text, uint64_t token) {
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (!buffer) return nullptr;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    buffers_[buffer] = token;
    return buffer;
}

uint64_t reply_store::token_of(const void* pointer) const {
    auto found = buffers_.find(pointer);
    // An unknown pointer gives 0, so a buffer stored with token 0 could not be told apart from it.
    return found == buffers_.end() ? 0 : found->second;
}

void reply_store::forget() {
    for (auto& b : buffers_) std::free(const_cast<void*>(b.first));
    buffers_.clear();
}

}  // namespace vorn_host
