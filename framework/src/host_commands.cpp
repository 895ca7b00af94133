// The host commands: each writes its text afresh in one pass into a buffer on
// the stack (a heap block only for a text too long for it), sends it as kind
// 0 and deals with the reply. Replies that are read are copied and then handed
// back to the host with kind 5, exactly once; all other replies are left alone.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "command_text.h"
#include "decodeVORNString.h"
#include "vorn_debug_output.h"
#include "vorn_script_helper.h"

using vorn_detail::command_text;
using vorn_detail::maxDecimal;
using vorn_detail::put;
using vorn_detail::putDecimal;
using vorn_detail::putLiteral;

namespace {
// Values above this many characters still go out, with a warning.
const unsigned infoWriteLimit = 256;

bool sameBytes(const vorn_string& a, const vorn_text_arg& b) {
    return a.length() == b.length() && memcmp(a.c_str(), b.data(), a.length()) == 0;
}

// Room for a text of at most total characters, or null when it cannot be had
// (the sum is kept in 64 bits, so no length wraps around).
char* roomFor(command_text& text, uint64_t total) {
    if (total > static_cast<uint64_t>(SIZE_MAX - 1)) return nullptr;
    return text.room(static_cast<size_t>(total));
}

// A placeholder at text[i]: "%" then 1-9 and, when present, one more digit, as
// vorn_string::arg reads it. Gives its number and the position after it, or 0.
unsigned placeholderAt(const char* text, unsigned length, unsigned i, unsigned& next) {
    if (text[i] != '%' || i + 1 >= length) return 0;
    const char first = text[i + 1];
    if (first < '1' || first > '9') return 0;
    unsigned number = static_cast<unsigned>(first - '0');
    next = i + 2;
    if (next < length && text[next] >= '0' && text[next] <= '9') {
        number = number * 10u + static_cast<unsigned>(text[next] - '0');
        ++next;
    }
    return number;
}
}  // namespace

void* vorn_script_helper::send(const char* text) {
    if (host == nullptr) return nullptr;
    return host->callback(const_cast<char*>(text), vorn_kind_command);
}

void vorn_script_helper::handBack(void* reply) {
    if (host != nullptr && reply != nullptr) host->callback(reply, vorn_kind_release);
}

bool vorn_script_helper::panelShow(const vorn_text_arg& id, const vorn_text_arg& file,
                                   const vorn_text_arg& params) {
    if (host == nullptr) return true;
    const unsigned pathLength = path.length();
    command_text text;
    char* const start = roomFor(text, uint64_t{12} + id.length() + pathLength + file.length() + params.length());
    if (start == nullptr) return false;
    char* out = putLiteral(start, "PS '");
    out = put(out, id);
    out = putLiteral(out, "' '");
    // The separator is always "/", and only goes in with a directory.
    if (pathLength != 0) {
        out = put(out, path.c_str(), pathLength);
        *out++ = '/';
    }
    out = put(out, file);
    *out++ = '\'';
    if (params.length() != 0) {
        out = putLiteral(out, " '");
        out = put(out, params);
        *out++ = '\'';
    }
    *out = '\0';
    // Only tested, never read: the reply stays the host's.
    return send(start) != nullptr;
}

void vorn_script_helper::controlEnable(const vorn_text_arg& panel, const vorn_text_arg& control) {
    if (host == nullptr) return;
    command_text text;
    char* const start = roomFor(text, uint64_t{8} + panel.length() + control.length());
    if (start == nullptr) return;
    char* out = putLiteral(start, "CE '");
    out = put(out, panel);
    out = putLiteral(out, "' '");
    out = put(out, control);
    *out++ = '\'';
    *out = '\0';
    send(start);
}

void vorn_script_helper::controlDisable(const vorn_text_arg& panel, const vorn_text_arg& control) {
    if (host == nullptr) return;
    command_text text;
    char* const start = roomFor(text, uint64_t{8} + panel.length() + control.length());
    if (start == nullptr) return;
    char* out = putLiteral(start, "CD '");
    out = put(out, panel);
    out = putLiteral(out, "' '");
    out = put(out, control);
    *out++ = '\'';
    *out = '\0';
    send(start);
}

void vorn_script_helper::textPut(const vorn_text_arg& property, const vorn_text_arg& value,
                                 const vorn_text_arg& panel, const vorn_text_arg& control) {
    if (host == nullptr) return;
    command_text text;
    char* const start = roomFor(text, uint64_t{12} + property.length() + value.length() + panel.length() +
                                          control.length());
    if (start == nullptr) return;
    char* out = putLiteral(start, "TP '");
    out = put(out, property);
    *out++ = '=';
    out = put(out, value);
    out = putLiteral(out, "' '");
    out = put(out, panel);
    out = putLiteral(out, "' '");
    out = put(out, control);
    *out++ = '\'';
    *out = '\0';
    send(start);
}

void vorn_script_helper::textGet(const vorn_text_arg& property, const vorn_text_arg& panel,
                                 const vorn_text_arg& control, vorn_string& out) {
    // out may be one of the arguments: it is written only once they are read.
    if (host == nullptr) {
        out = vorn_string();
        return;
    }
    void* reply = nullptr;
    {
        command_text text;
        char* const start = roomFor(text, uint64_t{11} + panel.length() + control.length() + property.length());
        if (start == nullptr) {
            out = vorn_string();
            return;
        }
        char* at = putLiteral(start, "TG '");
        at = put(at, panel);
        at = putLiteral(at, "' '");
        at = put(at, control);
        at = putLiteral(at, "' '");
        at = put(at, property);
        *at++ = '\'';
        *at = '\0';
        reply = send(start);
    }
    if (reply == nullptr) {
        out = vorn_string();
        return;
    }
    const vorn_string whole(static_cast<const char*>(reply));
    handBack(reply);

    if (property.length() == 3 && memcmp(property.data(), "all", 3) == 0) {
        out = whole;
        return;
    }
    vorn_string left;
    vorn_string right;
    whole.split('=', left, right);
    if (sameBytes(left, property)) {
        out = right;
        return;
    }
    debugOut("textGet: value returned \"%1\" was not the value requested \"%2\" (value returned was "
             "\"%3\" from control \"%4\", on panel \"%5\")",
             left, vorn_string(property.data(), property.length()), whole,
             vorn_string(control.data(), control.length()), vorn_string(panel.data(), panel.length()));
    out = vorn_string();
}

void vorn_script_helper::infoWrite(int32_t device, const vorn_text_arg& value, int32_t index, bool flag) {
    // Warned before the host is looked at; the value still goes out in full.
    if (value.length() > infoWriteLimit) vorn_debug_write("The IW string is too long (max 256 chars)\n");
    if (host == nullptr) return;
    // The value goes in as written: nothing inside it is taken for a
    // placeholder.
    command_text text;
    char* const start = roomFor(text, uint64_t{9} + 2 * maxDecimal + value.length());
    if (start == nullptr) return;
    char* out = putLiteral(start, "IW ");
    out = putDecimal(out, device);
    out = putLiteral(out, " '");
    out = put(out, value);
    out = putLiteral(out, "' ");
    out = putDecimal(out, index);
    *out++ = ' ';
    *out++ = flag ? '1' : '0';
    *out = '\0';
    send(start);
}

void vorn_script_helper::infoRegister(int32_t device, int32_t first, int32_t last, bool add) {
    if (host == nullptr) return;
    char text[3 + 3 * (1 + maxDecimal) + 6 + 1];
    char* out = putLiteral(text, "IR ");
    out = putDecimal(out, device);
    *out++ = ' ';
    out = putDecimal(out, first);
    *out++ = ' ';
    out = putDecimal(out, last);
    if (add) out = putLiteral(out, " 'ADD'");
    *out = '\0';
    send(text);
}

void vorn_script_helper::infoPoll(int32_t device, int32_t first, int32_t last) {
    if (host == nullptr) return;
    char text[3 + 3 * (1 + maxDecimal) + 1];
    char* out = putLiteral(text, "IP ");
    out = putDecimal(out, device);
    *out++ = ' ';
    out = putDecimal(out, first);
    *out++ = ' ';
    out = putDecimal(out, last);
    *out = '\0';
    send(text);
}

bool vorn_script_helper::instanceLookup(const vorn_text_arg& instance, int32_t* device, int32_t* second) {
    if (device != nullptr) *device = 0;
    if (second != nullptr) *second = 0;
    if (host == nullptr) return false;
    void* reply = nullptr;
    {
        command_text text;
        char* const start = roomFor(text, uint64_t{5} + instance.length());
        if (start == nullptr) return false;
        char* out = putLiteral(start, "SD '");
        out = put(out, instance);
        *out++ = '\'';
        *out = '\0';
        reply = send(start);
    }
    if (reply == nullptr) return false;
    {
        // The decoder copies the reply; a missing token reads as the empty
        // text, whose number is 0. Tokens are read as atoi reads them, except
        // that a number beyond 32 bits saturates instead of wrapping into
        // some other device's number.
        const decodeVORNString tokens(static_cast<const char*>(reply), '\'');
        if (device != nullptr) *device = vorn_string::toInt(tokens.tokens[0]);
        if (second != nullptr) *second = vorn_string::toInt(tokens.tokens[1]);
        handBack(reply);
    }
    return true;
}

vorn_stringlist vorn_script_helper::controlListGet(const vorn_text_arg& panel, const vorn_text_arg& pattern) {
    if (host == nullptr) return vorn_stringlist();
    void* reply = nullptr;
    {
        // Panel and pattern go in as written: a "%2" in the panel id stays
        // part of the panel id.
        command_text text;
        char* const start = roomFor(text, uint64_t{8} + panel.length() + pattern.length());
        if (start == nullptr) return vorn_stringlist();
        char* out = putLiteral(start, "XI '");
        out = put(out, panel);
        out = putLiteral(out, "' '");
        out = put(out, pattern);
        *out++ = '\'';
        *out = '\0';
        reply = send(start);
    }
    if (reply == nullptr) return vorn_stringlist();
    vorn_stringlist controls(static_cast<const char*>(reply), ',');
    handBack(reply);
    return controls;
}

void vorn_script_helper::debugOut(const vorn_string& format, const vorn_string& a1, const vorn_string& a2,
                                  const vorn_string& a3, const vorn_string& a4, const vorn_string& a5,
                                  const vorn_string& a6, const vorn_string& a7, const vorn_string& a8,
                                  const vorn_string& a9) {
    const char* const f = format.c_str();
    const unsigned n = format.length();
    // Which placeholders the format holds; the k-th lowest gets argument k.
    bool present[100] = {};
    for (unsigned i = 0; i < n;) {
        unsigned next = 0;
        const unsigned number = placeholderAt(f, n, i, next);
        if (number == 0) {
            ++i;
            continue;
        }
        present[number] = true;
        i = next;
    }
    const vorn_string* const args[9] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9};
    const vorn_string* filling[100] = {};
    for (unsigned number = 1, k = 0; number < 100 && k < 9; ++number)
        if (present[number]) filling[number] = args[k++];

    // One pass to measure, one to write; what an argument brings is never
    // looked at again.
    uint64_t total = 0;
    for (unsigned i = 0; i < n;) {
        unsigned next = 0;
        const unsigned number = placeholderAt(f, n, i, next);
        if (number != 0 && filling[number] != nullptr) {
            total += filling[number]->length();
            i = next;
        } else {
            ++total;
            ++i;
        }
    }
    command_text text;
    char* const start = roomFor(text, total);
    if (start == nullptr) return;
    char* out = start;
    for (unsigned i = 0; i < n;) {
        unsigned next = 0;
        const unsigned number = placeholderAt(f, n, i, next);
        if (number != 0 && filling[number] != nullptr) {
            out = put(out, filling[number]->c_str(), filling[number]->length());
            i = next;
        } else {
            *out++ = f[i++];
        }
    }
    *out = '\0';
    vorn_debug_write(start);
}
