// vorn_text_arg: one text argument of a host command, as a script has it.
//
// A view of a plain text or of a vorn_string (nothing is copied), or a signed
// 32-bit integer written in decimal in the argument itself. The command
// operations of vorn_script_helper take their text arguments this way, so a
// script passes what it holds ("1", a vorn_string, 12) without building a
// vorn_string for each argument.
#pragma once

#include <stdint.h>
#include <string.h>

#include "vorn_string.h"

class vorn_text_arg {
public:
    // text: NUL-terminated or null (the empty text); borrowed, it must outlive
    // the argument (a command operation's call).
    vorn_text_arg(const char* text) : text_(text != nullptr ? text : ""), length_(0) {
        length_ = static_cast<unsigned>(strlen(text_));
    }
    // The length bytes at text, followed by a NUL; borrowed as above.
    vorn_text_arg(const char* text, unsigned length) : text_(text), length_(length) {}
    // text: borrowed, unchanged while the argument lives.
    vorn_text_arg(const vorn_string& text) : text_(text.c_str()), length_(text.length()) {}
    // The integer in plain signed decimal, as vorn_string(value, '\0', 0, 10)
    // writes it: "12", "-5", "-2147483648".
    vorn_text_arg(int32_t value) : text_(nullptr), length_(0) {
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        char scratch[10];
        unsigned count = 0;
        do {
            scratch[count++] = static_cast<char>('0' + magnitude % 10u);
            magnitude /= 10u;
        } while (magnitude != 0);
        if (value < 0) digits_[length_++] = '-';
        while (count > 0) digits_[length_++] = scratch[--count];
        digits_[length_] = '\0';
    }
    // A character or a truth value is no text: say which text is meant.
    vorn_text_arg(char) = delete;
    vorn_text_arg(bool) = delete;

    // The text, NUL-terminated (length() bytes before the NUL), valid while
    // this argument and what it views live.
    const char* data() const { return text_ != nullptr ? text_ : digits_; }
    unsigned length() const { return length_; }

private:
    const char* text_;  // the viewed text, or null for an integer in digits_
    unsigned length_;
    char digits_[12];
};
