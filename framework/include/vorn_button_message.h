// How a host fills the parsedCommand a button record points at: the message
// name[.sub...][=value] split in place, as the component splits its script
// commands (parsedCommand.h): the name before the first "." or "=", up to 32
// sub-fields cut at ".", the value after the first "=" (the scan stops
// there, and after the 32nd sub-field), hasValue. C runtime only: every host
// (vorn-host, the fuzzing host, the Windows test host) fills it with this.
#pragma once

#include <string.h>

#include "parsedCommand.h"

// Fills *out from buffer, the host's own NUL-terminated copy of the message,
// which it splits in place and keeps until the record is done with (and
// frees); null for a null or empty message. Every unset text points at
// empty, the host's own empty text.
inline void vorn_split_button_message(parsedCommand* out, char* buffer, const char* empty) {
    memset(out, 0, sizeof *out);
    out->name = empty;
    for (int i = 0; i < parsedCommand::maxSubs; ++i) out->subs[i] = empty;
    out->value = empty;
    out->buffer = buffer;
    if (buffer == nullptr || buffer[0] == '\0') return;
    out->name = buffer;
    for (char* p = buffer; *p != '\0' && out->subCount < parsedCommand::maxSubs; ++p) {
        if (*p == '.') {
            *p = '\0';
            out->subs[out->subCount++] = p + 1;
        } else if (*p == '=') {
            *p = '\0';
            out->hasValue = 1;
            out->value = p + 1;
            break;
        }
    }
}
