// boundary_host: a strict panel host for fuzzing and soaking a component
// through its boundary.
//
// It creates the script with the module's factory, delivers notifications of
// every kind with records laid out as a host lays them out, answers each host
// command with a reply chosen by the caller (a text, or null), and checks every
// exchange. Any fault ends the process at once with a message on standard error
// and abort(), so that libFuzzer, the sanitizers and CI see a crash:
//   - a kind other than 0 (command) and 5 (hand-back) from the script;
//   - a null command text, or one that does not begin with a known code
//     (PS CE CD TP TG IW IR IP SD XI AS) followed by a blank or its end;
//   - a command after "AS", or a script deleted without sending "AS";
//   - a hand-back (kind 5) of null, of a pointer never given out or already
//     handed back, or of a reply the script must leave alone (PS CE CD TP IW
//     IR IP AS);
//   - a reply to TG, SD or XI still not handed back when the call that asked
//     for it returns to the host: each is handed back exactly once, within it;
//   - a non-null result for any kind but 3; for kind 3 a result that is not a
//     NUL-terminated buffer (the sanitizers see the read), or any result at
//     all when the component always answers null (options).
// Every reply is a fresh malloc'ed buffer of exactly its length plus NUL, freed
// the moment it is handed back, so a script that reads a reply afterwards is a
// use after free; replies the script must leave alone are freed when the call
// returns. Info records, button records and their texts are exact-size heap
// blocks too, freed when the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorn_client_callback.h"
#include "vorn_factory.h"

namespace vorn_fuzz {

// Reports a fault and aborts.
[[noreturn]] void fault(const std::string& what);

struct host_options {
    // The component answers every script command with null (the lock does).
    bool kind3AlwaysNull = false;
};

struct host_counts {
    std::uint64_t notifications = 0;  // calls into the script's callback
    std::uint64_t commands = 0;       // host commands received (kind 0)
    std::uint64_t replies = 0;        // non-null replies given out
    std::uint64_t handBacks = 0;      // replies handed back (kind 5)
    std::uint64_t scripts = 0;        // scripts created
    std::uint64_t kind3Buffers = 0;   // kind-3 results handed back to the script
};

class boundary_host : public vorn_client_callback {
public:
    boundary_host(vorn_factory_fn factory, host_options options);
    ~boundary_host() override;
    boundary_host(const boundary_host&) = delete;
    boundary_host& operator=(const boundary_host&) = delete;

    // ----- Replies. code is the two-letter command code, or "*" for every
    // code without a reply of its own. nullopt answers null.
    void setReply(const std::string& code, std::optional<std::string> text);
    // A reply for the next command with this code only, before the sticky one.
    void queueReply(const std::string& code, std::optional<std::string> text);
    void clearReplies();

    // ----- The script's life. create() deletes a live script first; path
    // may be null. False when the factory returned null.
    bool create(const char* path);
    void destroy();
    bool alive() const { return script_ != nullptr; }

    // ----- Notifications. Each builds what a host passes, calls the script's
    // callback once and checks the call.
    void info(std::int32_t device, std::int32_t index, const std::string& value);
    void infoNull();
    // id or message null: that pointer of the record is null.
    void button(const std::string* id, const std::string* message);
    void buttonNull();
    // text null: kind 3 with null.
    void command(const std::string* text);
    void number(std::int32_t value);
    // Kinds 6 and 7 (and anything else: 0, 8, negative): an opaque pointer to a
    // copy of bytes, or null. Kinds 1 and 2 go through info()/button(); kind 5
    // is only ever sent with null (the host hands back nothing it was not given).
    void raw(std::int32_t kind, const std::string* bytes);

    const host_counts& counts() const { return counts_; }

    // The host's side of the boundary.
    void* callback(void* data, std::int32_t kind) override;

private:
    struct given {
        std::string command;
        bool mustHandBack;
    };

    void* deliver(void* data, std::int32_t kind);
    void endOfCall(const char* what);
    void* onCommand(void* data);
    void onHandBack(void* data);

    vorn_factory_fn factory_;
    host_options options_;
    vorn_client_callback* script_ = nullptr;
    bool asSeen_ = false;
    bool inCall_ = false;
    std::map<std::string, std::optional<std::string>> sticky_;
    std::map<std::string, std::deque<std::optional<std::string>>> queued_;
    std::map<void*, given> live_;  // replies given out and not yet handed back
    host_counts counts_;
};

}  // namespace vorn_fuzz
