// c_runtime_host: a recording panel host with the C runtime alone, for the
// MSVC-built test program (the GoogleTest fixture tests/support/recording_host.h
// needs the C++ library), over the boundary
// interface alone (vorn_client_callback.h, vorn_host_records.h).
//
// It plays the host's side of every exchange: it records each host command a
// script sends (kind 0), answers it from a table of replies, and judges each
// reply the script hands back (kind 5) by vorn_reply_comes_back(); it builds
// info and button records and delivers notifications as a panel host does.
#pragma once

#include <stdint.h>

#include "text.h"
#include "vorn_client_callback.h"

namespace vorn_win_test {

// The host's answer to one command text. command is the exact text, or a
// prefix ending in '*'; reply null answers null. The first matching rule wins;
// a command without a rule is answered null.
struct reply_rule {
    const char* command;
    const char* reply;
};

class c_runtime_host : public vorn_client_callback {
public:
    // rules: a table ended by {nullptr, nullptr}, borrowed for the host's life.
    explicit c_runtime_host(const reply_rule* rules);
    // Frees the replies never handed back (those a script only tests).
    ~c_runtime_host() override;
    c_runtime_host(const c_runtime_host&) = delete;
    c_runtime_host& operator=(const c_runtime_host&) = delete;

    // The script's side: kind 0 records and answers, kind 5 takes a reply back.
    void* callback(void* data, int32_t kind) override;

    // The script notifications go to; borrowed, may be null.
    void attach(vorn_client_callback* script) { script_ = script; }

    // Kind 3 with text (may be null). The script's reply, if any, is copied
    // into reply and handed back with kind 5; reply is null for no reply.
    void command(const char* textSent, text& reply, bool& replied);
    // Kind 1 for the slot (device, index) holding value.
    void info(int32_t device, int32_t index, const char* value);
    // Kind 2 for control id with the message name[=value].
    void button(const char* id, const char* message);
    // Any kind with any data, as a host might send it; the script's result.
    void* raw(void* data, int32_t kind);

    // The commands sent since the last clearLogs, one a line.
    const char* sent() const { return sent_.c_str(); }
    // Hand-backs, over the host's life, of a pointer that was no outstanding
    // reply (a second hand-back, or a pointer the host never gave).
    int strayHandBacks() const { return strays_; }
    // Calls into the host, over its life, with a kind other than 0 and 5.
    int badKinds() const { return badKinds_; }
    // Hand-backs, over the host's life, of a reply that stays with the host
    // (vorn_reply_comes_back() says no for its command).
    int wrongHandBacks() const { return wrongHandBacks_; }
    // Replies outstanding now that had to come back (TG, SD, XI).
    int keptReplies() const;
    void clearLogs();

private:
    enum { maxOutstanding = 64 };
    struct outstanding {
        char* reply;    // the host's reply buffer (C heap)
        char* command;  // the command it answered (C heap)
    };

    const char* replyFor(const char* command) const;

    const reply_rule* rules_;
    vorn_client_callback* script_ = nullptr;
    text sent_;
    outstanding outstanding_[maxOutstanding] = {};
    int strays_ = 0;
    int badKinds_ = 0;
    int wrongHandBacks_ = 0;
};

}  // namespace vorn_win_test
