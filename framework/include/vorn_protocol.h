// The facts of the host protocol that every host and every component shares,
// in one place: the kinds (vorn_client_callback.h), the factory's name and
// type (vorn_factory.h), and which replies come back.
#pragma once

#include <stdint.h>

#include "vorn_client_callback.h"
#include "vorn_factory.h"

// Whether the script hands the host's reply to the command text `command`
// back with kind 5. Replies to TG, SD and XI are read and handed back exactly
// once; replies to every other command (PS, CE, CD, TP, IW, IR, IP, AS) are
// never handed back. command: borrowed for the call; null reads as empty.
inline bool vorn_reply_comes_back(const char* command) {
    if (command == nullptr || command[0] == '\0' || command[1] == '\0') return false;
    if (command[2] != '\0' && command[2] != ' ') return false;
    const char a = command[0];
    const char b = command[1];
    return (a == 'T' && b == 'G') || (a == 'S' && b == 'D') || (a == 'X' && b == 'I');
}

// Whether kind is one the host delivers to a script (1 to 7).
inline bool vorn_kind_is_notification(int32_t kind) {
    return kind >= vorn_kind_info && kind <= vorn_kind_extra;
}
