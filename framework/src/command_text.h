// command_text: the buffer a host command text is written into, in one pass.
//
// A command operation works out an upper bound of its text's length, asks for
// room(), writes the pieces with the put functions and ends with finish().
// Texts up to stackCapacity characters live in the object itself (on the
// caller's stack); longer ones get one heap block, freed with the object.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "decimal_text.h"
#include "vorn_text_arg.h"

namespace vorn_detail {

class command_text {
public:
    enum { stackCapacity = 255 };

    command_text() : heap_(nullptr) {}
    ~command_text() { free(heap_); }
    command_text(const command_text&) = delete;
    command_text& operator=(const command_text&) = delete;

    // Room for length characters and a NUL, owned by this object; null when a
    // text that long cannot be had (the command is then not sent).
    char* room(size_t length) {
        if (length <= stackCapacity) return stack_;
        if (length > SIZE_MAX - 1) return nullptr;
        heap_ = static_cast<char*>(malloc(length + 1));
        return heap_;
    }

private:
    char* heap_;
    char stack_[stackCapacity + 1];
};

// Each put writes its piece at out and returns the position after it.

template <size_t N>
inline char* putLiteral(char* out, const char (&literal)[N]) {
    memcpy(out, literal, N - 1);
    return out + (N - 1);
}

// The pieces of a command are mostly a few bytes long: those are copied with
// fixed-size (inline) moves, two that overlap when the length is between
// their sizes, reading and writing only the length bytes; longer ones by
// memcpy.
inline char* put(char* out, const char* text, size_t length) {
    if (length >= 8) {
        if (length > 16) {
            memcpy(out, text, length);
        } else {
            memcpy(out, text, 8);
            memcpy(out + length - 8, text + length - 8, 8);
        }
    } else if (length >= 4) {
        memcpy(out, text, 4);
        memcpy(out + length - 4, text + length - 4, 4);
    } else if (length != 0) {
        out[0] = text[0];
        out[length / 2] = text[length / 2];
        out[length - 1] = text[length - 1];
    }
    return out + length;
}

inline char* put(char* out, const vorn_text_arg& text) { return put(out, text.data(), text.length()); }

}  // namespace vorn_detail
