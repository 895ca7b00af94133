// The facts of the host protocol that every host and every component shares,
// in one place: the kinds (vorn_client_callback.h), the factory's name and
// type (vorn_factory.h), and which replies come back.
#pragma once

#include <stdint.h>

#include "vorn_client_callback.h"
#include "vorn_factory.h"

// The host commands a script sends as kind-0 texts: two capital letters,
// then the arguments after one blank (docs/reference.md).
enum vorn_command : int32_t {
    vorn_command_ps,  // PS '{id}' '{file}' ['{params}']: show a panel
    vorn_command_ce,  // CE '{panel}' '{control}': enable a control
    vorn_command_cd,  // CD '{panel}' '{control}': disable a control
    vorn_command_tp,  // TP '{property}={value}' '{panel}' '{control}': set a property
    vorn_command_tg,  // TG '{panel}' '{control}' '{property}': read a property
    vorn_command_iw,  // IW {device} '{value}' {index} {0|1}: write a slot
    vorn_command_ir,  // IR {device} {first} {last} ['ADD']: register a range
    vorn_command_ip,  // IP {device} {first} {last}: poll a range
    vorn_command_sd,  // SD '{instance}': look up an instance
    vorn_command_xi,  // XI '{panel}' '{pattern}': list controls
    vorn_command_as,  // AS: the script is set up
    vorn_command_count  // not a command: how many there are
};

// The two letters of command ("PS" for vorn_command_ps); null for a number
// that is no command.
inline const char* vorn_command_code(int32_t command) {
    static const char codes[vorn_command_count][3] = {"PS", "CE", "CD", "TP", "TG", "IW",
                                                      "IR", "IP", "SD", "XI", "AS"};
    return command >= 0 && command < vorn_command_count ? codes[command] : nullptr;
}

// The command the text names: its first two characters, followed by its end
// or a blank; vorn_command_count for a text that names none. text: borrowed
// for the call; null names none.
inline vorn_command vorn_command_of(const char* text) {
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return vorn_command_count;
    if (text[2] != '\0' && text[2] != ' ') return vorn_command_count;
    for (int32_t c = 0; c < vorn_command_count; ++c) {
        const char* code = vorn_command_code(c);
        if (text[0] == code[0] && text[1] == code[1]) return static_cast<vorn_command>(c);
    }
    return vorn_command_count;
}

// Whether the script hands the host's reply to command back with kind 5.
// Replies to TG, SD and XI are read and handed back exactly once; replies to
// every other command (PS, CE, CD, TP, IW, IR, IP, AS) are never handed back.
inline bool vorn_command_reply_comes_back(int32_t command) {
    return command == vorn_command_tg || command == vorn_command_sd || command == vorn_command_xi;
}

// The same for the command text `command`. command: borrowed for the call;
// null reads as empty.
inline bool vorn_reply_comes_back(const char* command) {
    return vorn_command_reply_comes_back(vorn_command_of(command));
}

// Whether kind is one the host delivers to a script (1 to 7).
inline bool vorn_kind_is_notification(int32_t kind) {
    return kind >= vorn_kind_info && kind <= vorn_kind_extra;
}
