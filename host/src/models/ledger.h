// The ownership ledger: every reply the host hands out, and what came back.
//
// Rules it enforces:
// - Replies to TG, SD and XI must be handed back (kind 5) exactly once.
// - Replies to every other command must never come back.
// - Nothing the host never gave out may come back.
// Each reply has a token (never 0) that stands for its buffer: the endpoint
// keeps the buffers under their tokens until the ledger is cleared, so an
// address is never reused while the session runs and a second hand-back is
// always seen as such.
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
    ~ledger() = default;
    ledger(const ledger&) = delete;
    ledger& operator=(const ledger&) = delete;

    // Records a reply handed out; returns its token.
    uint64_t hand_out(const std::string& text, const std::string& command, bool must_return, int line);
    // Records a hand-back of the reply with token (foreign when unknown).
    release_result take_back(uint64_t token);
    // The reply with token, or null (valid until the ledger changes).
    const reply_entry* find(uint64_t token) const;

    // Returnable replies not yet handed back, in the order handed out.
    std::vector<reply_entry> outstanding() const;
    // The same, less those taken before; marks them taken, so that each
    // missing hand-back is reported once.
    std::vector<reply_entry> take_outstanding();

    // Forgets every reply.
    void clear();

private:
    struct record {
        reply_entry entry;
        bool reported = false;  // taken by take_outstanding
    };
    std::map<uint64_t, record> replies_;  // by token, which is also the order handed out
    uint64_t serial_ = 0;
    size_t open_ = 0;  // returnable replies neither handed back nor taken
};

}  // namespace vorn_host
