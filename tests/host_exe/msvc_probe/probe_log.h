// What the MSVC-ABI probe module records of the calls it receives, read by
// the bridge test (a MinGW program) through vorn_probe_log_get(). Plain C layout,
// the same under both compilers.
#pragma once

#include <stdint.h>

struct vorn_probe_log {
    // The factory: the host object and path it was given; the host's answer
    // to "PROBE hello" (kind 0) and its text, copied before the hand-back.
    void* factory_host;
    char factory_path[64];
    void* hello_reply;
    char hello_text[64];
    // Slot 1 of the script: the number of calls and the last one's receiver,
    // arguments and result.
    uint32_t callbacks;
    void* callback_self;
    void* callback_data;
    int32_t callback_kind;
    void* callback_result;
    // Kind 3 forwards its text to the host as a command: the host's answer.
    void* forwarded_reply;
    // Slot 0 of the script: the destructor ran (the script's address), and
    // the class's operator delete ran (the block it freed).
    uint32_t destroyed;
    void* destroyed_self;
    uint32_t freed;
    void* freed_block;
};

// The value the probe's callback returns for (data, kind), so that a caller
// can tell a result that went through the right slot from anything else.
inline void* vorn_probe_result(void* data, int32_t kind) {
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(data) ^ 0x5A5A0000u) + static_cast<uint32_t>(kind));
}

// Kinds with a special meaning to the probe.
enum : int32_t {
    vorn_probe_forward = 3,       // data: a command text, sent to the host (kind 0)
    vorn_probe_debug_text = 6,    // data: a text, written with OutputDebugStringA
    vorn_probe_delete_host = 7,   // deletes the host's object, as a faulty module might
    vorn_probe_crash = 100,       // writes through a null pointer
    vorn_probe_hang = 101         // sleeps (10 minutes)
};
