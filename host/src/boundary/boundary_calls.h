// The calls that cross the boundary, as plain data: a notification the host
// delivers, what the script returned, a call the script made into the host,
// and the host's answer. Both endpoints (in-process and relay) speak them,
// and the relay protocol carries them between processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn_host {

// Texts longer than this are cut where they cross a process boundary (and
// marked so).
constexpr size_t boundary_text_limit = 16u << 20;

// A notification the host delivers: kind and the data's form.
struct notification {
    enum class form_kind : uint8_t { null = 0, word = 1, text = 2, info = 3, button = 4 };
    int32_t kind = 0;
    form_kind form = form_kind::null;
    int64_t word = 0;         // word
    std::string text;         // text; info: the value; button: the message
    int32_t device = 0;       // info
    int32_t index = 0;        // info
    std::string control;      // button: the control id
    bool message_null = false;  // button: the message is the null pointer
};

// What a call into the module returned.
struct call_result {
    enum class form_kind : uint8_t {
        null = 0,
        pointer = 1,     // a pointer, not read (identity says which)
        buffer = 2,      // kind 3: a buffer of the script's, its text copied, kept under buffer
        host_data = 3,   // the call's own data handed back as the result
        host_reply = 4,  // a reply the host handed out (token says which)
    };
    form_kind form = form_kind::null;
    uint64_t identity = 0;  // the pointer's value in the module's process
    uint64_t buffer = 0;    // buffer: the id to hand it back with
    uint64_t token = 0;     // host_reply
    std::string text;       // buffer: its text (cut at boundary_text_limit)
    bool truncated = false;
    std::string diagnostics;  // written during the call (not a protocol field: gathered from diagnostics frames)
};

// A call the module made into the host.
struct host_call {
    enum class form_kind : uint8_t {
        null = 0,
        text = 1,     // kind 0: the command text
        pointer = 2,  // any pointer not handed out by the host (identity)
        reply = 3,    // a reply the host handed out (token; identity)
    };
    int32_t kind = 0;
    bool outside = false;  // made while no call from the host was running (answered null at once)
    bool other_thread = false;  // outside too: made by another thread while a call ran
    form_kind form = form_kind::null;
    std::string text;
    bool truncated = false;
    uint64_t identity = 0;
    uint64_t token = 0;
    std::string diagnostics;  // written before the call (gathered from diagnostics frames)
};

// The host's answer to a host call: a reply text (kept by the relay under
// token until forget_replies) or null.
struct host_answer {
    bool has_reply = false;
    std::string text;
    uint64_t token = 0;
};

}  // namespace vorn_host
