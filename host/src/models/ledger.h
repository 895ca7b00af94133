// The ownership ledger: every reply the host hands out, and what came back.
//
// Rules it enforces:
// - Replies to TG, SD and XI must be handed back (kind 5) exactly once.
// - Replies to every other command must never come back.
// - Nothing the host never gave out may come back.
// Reply buffers stay allocated until the ledger is cleared, so an address is
// never reused while the session runs and a second hand-back is always seen as
// such.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorn_host {

struct reply_entry {
    std::string text;     // the reply as handed out
    std::string command;  // the command it answered
    bool must_return = false;
    int handed_back = 0;  // times it came back
    int line = 0;         // scenario line of the step that handed it out
};

enum class release_verdict {
    ok,            // a returnable reply, first hand-back
    twice,         // a returnable reply already handed back
    not_returnable,  // a reply to a command whose reply must not come back
    foreign,       // a pointer the host never gave out
};

struct release_result {
    release_verdict verdict = release_verdict::foreign;
    reply_entry entry;  // the reply's record (unless foreign)
};

class ledger {
public:
    ledger() = default;
    ~ledger() { clear(); }
    ledger(const ledger&) = delete;
    ledger& operator=(const ledger&) = delete;

    // Allocates a NUL-terminated copy of text, owned by the host, and records
    // it. Returns null only when the allocation fails.
    char* hand_out(const std::string& text, const std::string& command, bool must_return, int line);
    // Records a hand-back of pointer (which must not be null).
    release_result take_back(const void* pointer);
    // Whether pointer is a reply the host handed out.
    bool owns(const void* pointer) const { return replies_.count(pointer) != 0; }

    // Returnable replies not yet handed back, in the order handed out.
    std::vector<reply_entry> outstanding() const;
    // The same, less those taken before; marks them taken, so that each
    // missing hand-back is reported once.
    std::vector<reply_entry> take_outstanding();

    // Frees every reply buffer and forgets them.
    void clear();

private:
    struct record {
        size_t serial;
        reply_entry entry;
        bool reported = false;  // taken by take_outstanding
    };
    std::map<const void*, record> replies_;
    size_t serial_ = 0;  // the order of handing out
    size_t open_ = 0;  // returnable replies neither handed back nor taken
};

}  // namespace vorn_host
