/*
 * Two hand-written scripts, a lock button and an echo, that a host drives through callback. The
 * lock keeps its state between calls: the instance command takes device from the host's reply, the
 * index command sets index, and a matching info notification sets locked. The range texts go out
 * only if instance has yielded a device before index arrives, and a press sends nothing until both
 * are set. The echo keeps no state; its reply block belongs to the caller until it comes back as a
 * release.
 */
#include "floors.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorn_host_records.h"

namespace vorn_bench {

namespace {

// A heap copy of text (NUL-terminated), or null when memory ran out.
char* heapCopy(const char* text) {
    const size_t length = strlen(text);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy != nullptr)
        memcpy(copy, text, length + 1);
    return copy;
}

class plain_lock final : public vorn_client_callback {
  public:
    plain_lock(vorn_client_callback* hostCallback, const char* panelPath) : host(hostCallback) {
        char text[320];
        if (panelPath != nullptr && panelPath[0] != '\0') {
            snprintf(text, sizeof text, "PS '1' '%s/p1.vorn_ui'", panelPath);
            send(text);
        } else {
            send("PS '1' 'p1.vorn_ui'");
        }
        send("CD '1' '1'");
    }
    // Sends through the borrowed host, so the host must outlive the lock.
    ~plain_lock() override { send("AS"); }

    void* callback(void* data, int32_t kind) override {
        switch (kind) {
            case vorn_kind_info:
                if (data != nullptr)
                    info(static_cast<const vorn_info_record*>(data));
                return nullptr;
            case vorn_kind_button:
                if (data != nullptr)
                    button();
                return nullptr;
            case vorn_kind_script: {
                const char* text = data != nullptr ? static_cast<const char*>(data) : "";
                if (text[0] == '\0') {  // nothing to copy in an empty text
                    command(text);
                    return nullptr;
                }
                // The parsed command's copy: the text is read from the heap.
                char* copy = heapCopy(text);
                // When the copy fails the command is dropped; free accepts the null.
                if (copy != nullptr)
                    command(copy);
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
        return host != nullptr ? host->callback(const_cast<char*>(text), vorn_kind_command)
                               : nullptr;
    }

    // The state comes from what the slot reported: formatted.
    void showState(const char* state) {
        char text[128];
        snprintf(text, sizeof text, "TP 'statesheet=%s' '1' '1'", state);
        send(text);
    }

    // For "instance=main" nameLength is 8 and value is "main". Without an "=" value is the empty
    // string, so a bare "index" sets index to 0 and disables the button. Names are compared by
    // length and bytes, and an unknown one is ignored.
    void command(const char* text) {
        // The name runs to the first "." or "="; the value follows the first "=".
        const size_t nameLength = strcspn(text, ".=");
        const char* equals = strchr(text + nameLength, '=');
        const char* value = equals != nullptr ? equals + 1 : "";
        char out[128];
        if (nameLength == 8 && memcmp(text, "instance", 8) == 0) {
            size_t length = strlen(value);
            // At most 71 bytes are kept, leaving room for the NUL in the 72-byte member.
            if (length >= sizeof instance)
                length = sizeof instance - 1;
            memcpy(instance, value, length);
            instance[length] = '\0';
            // Cleared before asking, so that a null reply or a failed copy leaves no device of the
            // previous instance behind, and presses then send nothing.
            device = 0;
            snprintf(out, sizeof out, "SD '%s'", instance);
            char* reply = static_cast<char*>(send(out));
            if (reply == nullptr)
                return;
            // The decoder's copy: the reply is read from the heap.
            char* copy = heapCopy(reply);
            // Token 0 of the reply: empty when it begins with a blank or a quote.
            if (copy != nullptr)
                device = copy[0] == ' ' || copy[0] == '\'' ? 0 : atoi(copy);
            // The reply goes back only after it has been copied, since the host may reuse or free
            // it from here on. A non-null reply also proves that host is not null, as send returns
            // null without one.
            host->callback(reply, vorn_kind_release);
            free(copy);
        } else if (nameLength == 5 && memcmp(text, "index", 5) == 0) {
            index = atoi(value);
            if (device != 0 && index > 0) {
                // Constant texts go out as they stand; only IR and IP carry numbers.
                send("CE '1' '1'");
                send("TP 'statesheet=enum_unknown' '1' '1'");
                snprintf(out, sizeof out, "IR %d %d %d", device, index, index);
                send(out);
                snprintf(out, sizeof out, "IP %d %d %d", device, index, index);
                send(out);
            } else {
                send("CD '1' '1'");
            }
        }
    }

    void info(const vorn_info_record* record) {
        // With device 12 and index 5, a record for index 6 is dropped and locked keeps its value.
        if (record->index != index || record->device != device)
            return;
        locked = atoi(record->value);
        showState(locked != 0 ? "dest_locked" : "dest_unlocked");
    }

    void button() {
        if (device == 0 || index <= 0)
            return;
        char text[128];
        // Requests the opposite of the last reported state: with locked at 1, device 12 and index
        // 5 the text is "IW 12 '0' 5 0". locked itself stays as it is until an info notification
        // changes it.
        snprintf(text, sizeof text, "IW %d '%s' %d 0", device, locked != 0 ? "0" : "1", index);
        send(text);
    }

    vorn_client_callback* host;
    int32_t device = 0;
    int32_t index = 0;
    int32_t locked = 0;
    char instance[72] = {};
};

class plain_echo final : public vorn_client_callback {
  public:
    void* callback(void* data, int32_t kind) override {
        if (kind == vorn_kind_release) {
            free(data);
            return nullptr;
        }
        if (kind != vorn_kind_script || data == nullptr)
            return nullptr;
        const char* text = static_cast<const char*>(data);
        if (text[0] == '\0')
            return reply(text);
        // The parsed command's copy, as for the lock.
        char* copy = heapCopy(text);
        // The reply is a second block, made while the parsed copy is still alive, so freeing that
        // copy leaves the result valid.
        void* result = copy != nullptr ? reply(copy) : nullptr;
        free(copy);
        return result;
    }

  private:
    static void* reply(const char* text) {
        const char* equals = strchr(text, '=');
        // "echo" and "echo=" both give null, while "echo=a=b" gives "a=b", because only the first
        // "=" separates.
        if (equals == nullptr || equals[1] == '\0')
            return nullptr;
        return heapCopy(equals + 1);
    }
};

}  // namespace

vorn_client_callback* makePlainLock(vorn_client_callback* host, const char* path) {
    return new plain_lock(host, path);
}

vorn_client_callback* makePlainEcho() {
    return new plain_echo();
}

}  // namespace vorn_bench
