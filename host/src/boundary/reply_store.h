// The reply buffers the host hands a script: NUL-terminated copies, each
// under the token the host's ledger gave it, kept until forget() so that an
// address is never reused while a script may still hand it back.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vorn_host {

class reply_store {
public:
    reply_store() = default;
    ~reply_store() { forget(); }
    reply_store(const reply_store&) = delete;
    reply_store& operator=(const reply_store&) = delete;

    // Returns the copy, owned by the store until forget(); null when no
    // memory is left.
    char* hand_out(const std::string& text, uint64_t token);
    // The token of a buffer handed out (pointer: only compared), or 0.
    uint64_t token_of(const void* pointer) const;
    // Frees every buffer.
    void forget();

private:
    std::unordered_map<const void*, uint64_t> buffers_;
};

}  // namespace vorn_host
