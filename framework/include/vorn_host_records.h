// The records the host passes with info (kind 1) and button (kind 2)
// notifications. A host includes this header to lay them out.
//
// With 32-bit pointers the offsets are fixed by the host protocol:
//   info record:   device at 0, index at 8, value text inline from 16
//   button record: id pointer at 12, message pointer at 16
// With 64-bit pointers the same fields sit at natural alignment: the info record
// is unchanged, the button record has its id pointer at 16 and its message
// pointer at 24. Fields marked reserved are never read by a script.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "parsedCommand.h"

struct vorn_info_record {
    int32_t device;    // device number
    int32_t reserved0;
    int32_t index;     // index of the slot within the device
    int32_t reserved1;
    // The slot's value, NUL-terminated, stored inline: the host allocates the
    // record large enough for the whole text.
    char value[4];
};

struct vorn_button_record {
    int32_t reserved[3];
    const char* id;              // id of the control operated, owned by the host
    const parsedCommand* message;  // the control's message, owned by the host
};

static_assert(offsetof(vorn_info_record, device) == 0, "info record: device");
static_assert(offsetof(vorn_info_record, index) == 8, "info record: index");
static_assert(offsetof(vorn_info_record, value) == 16, "info record: value");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(vorn_button_record, id) == 12, "button record: id");
static_assert(offsetof(vorn_button_record, message) == 16, "button record: message");
#else
static_assert(offsetof(vorn_button_record, id) == 16, "button record: id");
static_assert(offsetof(vorn_button_record, message) == 24, "button record: message");
#endif
