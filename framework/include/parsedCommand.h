// parsedCommand: a command text name[.sub...][=value] split in place.
//
// Script commands (kind 3) and button messages have this form. The host builds
// the same structure for each button message and passes a pointer to it in the
// button record, so its layout is part of the host protocol: with 32-bit
// pointers exactly
//   name 0, subs 4 (32 pointers), value 132, subCount 136, hasValue 140,
//   buffer 144, total 148;
// with 64-bit pointers the same fields at natural alignment.
//
// A plain structure: build() parses a text into it, release() frees the one
// buffer it owns. Every text pointer points into buffer or at the shared empty
// text parsedCommand::empty. It is not copied.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct parsedCommand {
    enum { maxSubs = 32 };

    const char* name;             // text before the first "." or "="
    const char* subs[maxSubs];    // sub-fields in order; unset ones are empty
    const char* value;            // text after the first "="; empty without one
    int32_t subCount;             // 0 to 32
    uint8_t hasValue;             // 1 when an "=" was found
    uint8_t fill[3];
    char* buffer;                 // owned copy of the text, null for null or ""

    // The shared empty text that unset fields point to.
    static const char* const empty;

    // Parses text (NUL-terminated, or null), copying it into buffer; the caller
    // keeps text. Returns false only when the copy could not be allocated (the
    // structure is then empty, as for a null text).
    bool build(const char* text);
    // The same for a text whose length (strlen) the caller knows: length must
    // be strlen(text), 0 for null. buffer, when set, is length + 1 bytes.
    bool build(const char* text, size_t length);
    // Frees buffer (nothing when null); every pointer becomes invalid.
    void release();
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(parsedCommand, name) == 0, "parsedCommand: name");
static_assert(offsetof(parsedCommand, subs) == 4, "parsedCommand: subs");
static_assert(offsetof(parsedCommand, value) == 132, "parsedCommand: value");
static_assert(offsetof(parsedCommand, subCount) == 136, "parsedCommand: subCount");
static_assert(offsetof(parsedCommand, hasValue) == 140, "parsedCommand: hasValue");
static_assert(offsetof(parsedCommand, buffer) == 144, "parsedCommand: buffer");
static_assert(sizeof(parsedCommand) == 148, "parsedCommand: size");
#endif
