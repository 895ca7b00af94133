// The hand-optimised limits: the lock and the echo script written by hand as
// tightly as the protocol allows, behind the same factory and the same
// virtual boundary as the component modules, so the bench can say how far the
// framework is from the best a script can do.
//
// Each text is built fresh for each call in a stack buffer with memcpy and
// the framework's small decimal writer (decimal_text.h); each script command
// is copied to the heap and read in that copy (the copy a parsed command makes), the SD reply likewise (the
// decoder's copy), and a kind-3 reply is a malloc'ed buffer freed on its
// release (kind 5). Nothing else is allocated. Built twice, as bench_limit_lock
// (VORN_LIMIT_LOCK) and bench_limit_echo (VORN_LIMIT_ECHO). C runtime only.
//
// Like a floor it fits its fixed buffers for every input the bench gives;
// longer texts are cut, which is why it is a limit and not a component.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "decimal_text.h"
#include "vorn_factory.h"
#include "vorn_host_records.h"

namespace {

// A heap copy of the length bytes at text and a NUL; null when memory ran out.
char* heapCopy(const char* text, size_t length) {
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

#if defined(VORN_LIMIT_LOCK)

template <size_t N>
char* putLiteral(char* out, const char (&literal)[N]) {
    memcpy(out, literal, N - 1);
    return out + (N - 1);
}

using vorn_detail::putDecimal;

// The integer at text as the component reads it: blanks, a sign, digits.
int32_t readInt(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint32_t magnitude = 0;
    const uint32_t limit = negative ? 0x80000000u : 0x7fffffffu;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const uint32_t digit = static_cast<uint32_t>(*text - '0');
        if (magnitude > (limit - digit) / 10u) return negative ? INT32_MIN : INT32_MAX;
        magnitude = magnitude * 10u + digit;
    }
    return negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
}

class limit_lock final : public vorn_client_callback {
public:
    limit_lock(vorn_client_callback* hostCallback, const char* panelPath) : host(hostCallback) {
        char text[320];
        const size_t pathLength = panelPath != nullptr ? strnlen(panelPath, 256) : 0;
        char* out = putLiteral(text, "PS '1' '");
        if (pathLength != 0) {
            memcpy(out, panelPath, pathLength);
            out += pathLength;
            *out++ = '/';
        }
        out = putLiteral(out, "p1.vorn_ui'");
        *out = '\0';
        send(text);
        disable();
    }
    ~limit_lock() override { send("AS"); }

    void* callback(void* data, int32_t kind) override {
        switch (kind) {
        case vorn_kind_info:
            if (data != nullptr) info(static_cast<const vorn_info_record*>(data));
            return nullptr;
        case vorn_kind_button:
            if (data != nullptr) button();
            return nullptr;
        case vorn_kind_script: {
            const char* text = static_cast<const char*>(data);
            const size_t length = text != nullptr ? strlen(text) : 0;
            if (length == 0) return nullptr;  // an empty name: no command of the lock
            char* copy = heapCopy(text, length);
            if (copy != nullptr) command(copy, length);
            free(copy);
            return nullptr;
        }
        case vorn_kind_release:
            free(data);
            return nullptr;
        default:
            return nullptr;
        }
    }

private:
    void* send(const char* text) {
        return host != nullptr ? host->callback(const_cast<char*>(text), vorn_kind_command) : nullptr;
    }

    void disable() { send("CD '1' '1'"); }

    // The text fresh on the stack, as every command text is.
    template <size_t N>
    void sendFresh(const char (&literal)[N]) {
        char text[N];
        memcpy(text, literal, N);
        send(text);
    }

    void command(char* text, size_t length) {
        // The name runs to the first "." or "="; the value follows the first "=".
        const size_t nameLength = strcspn(text, ".=");
        const char* equals = static_cast<const char*>(memchr(text + nameLength, '=', length - nameLength));
        const char* value = equals != nullptr ? equals + 1 : "";
        if (nameLength == 8 && memcmp(text, "instance", 8) == 0) {
            size_t valueLength = equals != nullptr ? length - static_cast<size_t>(value - text) : 0;
            if (valueLength >= sizeof instance) valueLength = sizeof instance - 1;
            memcpy(instance, value, valueLength);
            instance[valueLength] = '\0';
            device = 0;
            char out[sizeof instance + 8];
            char* at = putLiteral(out, "SD '");
            memcpy(at, instance, valueLength);
            at += valueLength;
            *at++ = '\'';
            *at = '\0';
            char* reply = static_cast<char*>(send(out));
            if (reply == nullptr) return;
            // Token 0 of the reply, from its copy: empty when it begins with a
            // blank or a quote.
            char* copy = heapCopy(reply, strlen(reply));
            if (copy != nullptr) device = copy[0] == ' ' || copy[0] == '\'' ? 0 : readInt(copy);
            host->callback(reply, vorn_kind_release);
            free(copy);
        } else if (nameLength == 5 && memcmp(text, "index", 5) == 0) {
            index = readInt(value);
            if (device != 0 && index > 0) {
                sendFresh("CE '1' '1'");
                sendFresh("TP 'statesheet=enum_unknown' '1' '1'");
                range("IR ");
                range("IP ");
            } else {
                sendFresh("CD '1' '1'");
            }
        }
    }

    // IR or IP {device} {index} {index}.
    void range(const char (&code)[4]) {
        char text[48];
        char* out = putLiteral(text, code);
        out = putDecimal(out, device);
        *out++ = ' ';
        out = putDecimal(out, index);
        *out++ = ' ';
        out = putDecimal(out, index);
        *out = '\0';
        send(text);
    }

    void info(const vorn_info_record* record) {
        if (record->index != index || record->device != device) return;
        locked = readInt(record->value);
        if (locked != 0)
            sendFresh("TP 'statesheet=dest_locked' '1' '1'");
        else
            sendFresh("TP 'statesheet=dest_unlocked' '1' '1'");
    }

    void button() {
        if (device == 0 || index <= 0) return;
        char text[48];
        char* out = putLiteral(text, "IW ");
        out = putDecimal(out, device);
        out = putLiteral(out, locked != 0 ? " '0' " : " '1' ");
        out = putDecimal(out, index);
        out = putLiteral(out, " 0");
        *out = '\0';
        send(text);
    }

    vorn_client_callback* host;
    int32_t device = 0;
    int32_t index = 0;
    int32_t locked = 0;
    char instance[72] = {};
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) { return new limit_lock(host, path); }

#elif defined(VORN_LIMIT_ECHO)

// A kind-3 text name=value is answered with a malloc'ed copy of value (null
// for an empty value), freed when handed back with kind 5.
class limit_echo final : public vorn_client_callback {
public:
    void* callback(void* data, int32_t kind) override {
        if (kind == vorn_kind_release) {
            free(data);
            return nullptr;
        }
        if (kind != vorn_kind_script || data == nullptr) return nullptr;
        const char* text = static_cast<const char*>(data);
        const size_t length = strlen(text);
        if (length == 0) return nullptr;
        char* copy = heapCopy(text, length);
        if (copy == nullptr) return nullptr;
        const char* equals = static_cast<const char*>(memchr(copy, '=', length));
        void* reply = nullptr;
        if (equals != nullptr && equals[1] != '\0')
            reply = heapCopy(equals + 1, length - static_cast<size_t>(equals + 1 - copy));
        free(copy);
        return reply;
    }
};

}  // namespace

VORN_DEFINE_FACTORY(, ) { return new limit_echo(); }

#else
#error "build with VORN_LIMIT_LOCK or VORN_LIMIT_ECHO"
#endif
