/*
 * Plays a panel host towards one script, in both directions. Commands from the script arrive in
 * callback, are logged and are answered with heap copies that stay in a fixed table until the
 * script hands the same pointer back. Notifications go the other way, through the script set by
 * attach; without one they do nothing. Misuse of the protocol is counted rather than reported, for
 * the caller to check afterwards.
 */
#include "c_runtime_host.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorn_button_message.h"
#include "vorn_host_records.h"
#include "vorn_protocol.h"

// The host protocol's records are laid out for 32-bit Windows hosts: this host
// is one, so the layout checks of vorn_host_records.h and parsedCommand.h are
// in force here.
static_assert(sizeof(void*) == 4, "the Windows test host is a 32-bit program");
static_assert(sizeof(parsedCommand) == 148, "parsedCommand: the 32-bit layout");

namespace vorn_win_test {
namespace {
// What the host's records point to where a field is unset.
const char emptyText[] = "";

// The caller frees the copy. It is never null, since running out of memory ends the program.
char* copyOf(const char* value) {
    const size_t n = strlen(value) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy == nullptr) {
        printf("FAIL out of memory\n");
        exit(2);
    }
    memcpy(copy, value, n);
    return copy;
}

// "PS *" compares the first three characters, so "PS '1'" matches and "PS" does not; "*" alone
// matches every command.
bool matches(const char* rule, const char* command) {
    const size_t n = strlen(rule);
    if (n > 0 && rule[n - 1] == '*') return strncmp(rule, command, n - 1) == 0;
    return strcmp(rule, command) == 0;
}
}  // namespace

c_runtime_host::c_runtime_host(const reply_rule* rules) : rules_(rules) {}

c_runtime_host::~c_runtime_host() {
    for (outstanding& o : outstanding_) {
        free(o.reply);
        free(o.command);
    }
}

const char* c_runtime_host::replyFor(const char* command) const {
    // A null table counts as an empty one.
    for (const reply_rule* r = rules_; r != nullptr && r->command != nullptr; ++r) {
        if (matches(r->command, command)) return r->reply;
    }
    return nullptr;
}

void* c_runtime_host::callback(void* data, int32_t kind) {
    if (kind == vorn_kind_command) {
        const char* command = data != nullptr ? static_cast<const char*>(data) : "(null)";
        sent_.appendLine(command);
        const char* reply = replyFor(command);
        if (reply == nullptr) return nullptr;
        for (outstanding& o : outstanding_) {
            // A null reply marks a free slot. Each answer is a fresh copy, so equal texts
            // outstanding together still have different pointers.
            if (o.reply == nullptr) {
                o.reply = copyOf(reply);
                o.command = copyOf(command);
                return o.reply;
            }
        }
        printf("FAIL more than %d replies outstanding\n", static_cast<int>(maxOutstanding));
        exit(2);
    }
    if (kind == vorn_kind_release) {
        for (outstanding& o : outstanding_) {
            // Without the null test, a null handed back would match a free slot; as it is, it
            // counts as a stray.
            if (o.reply != nullptr && o.reply == data) {
                // A wrong hand-back is counted but still empties the slot, so the destructor
                // cannot free the reply again.
                if (!vorn_reply_comes_back(o.command)) ++wrongHandBacks_;
                free(o.reply);
                free(o.command);
                o.reply = nullptr;
                o.command = nullptr;
                return nullptr;
            }
        }
        ++strays_;
        return nullptr;
    }
    ++badKinds_;
    return nullptr;
}

void c_runtime_host::command(const char* textSent, text& reply, bool& replied) {
    reply.clear();
    replied = false;
    if (script_ == nullptr) return;
    void* result = script_->callback(const_cast<char*>(textSent), vorn_kind_script);
    if (result == nullptr) return;
    replied = true;
    reply.append(static_cast<const char*>(result));
    // Copied first, because the script may free its reply during this call.
    script_->callback(result, vorn_kind_release);
}

void c_runtime_host::info(int32_t device, int32_t index, const char* value) {
    if (script_ == nullptr) return;
    // The value is stored inline: the record is as long as the text needs.
    const size_t n = strlen(value) + 1;
    // The text with its NUL, but at least 4 bytes: "2" takes 4, "hello" takes 6.
    const size_t size = offsetof(vorn_info_record, value) + (n > 4 ? n : 4);
    vorn_info_record* record = static_cast<vorn_info_record*>(calloc(1, size));
    if (record == nullptr) return;
    record->device = device;
    record->index = index;
    memcpy(record->value, value, n);
    script_->callback(record, vorn_kind_info);
    free(record);
}

void c_runtime_host::button(const char* id, const char* message) {
    if (script_ == nullptr) return;
    // The message split as a host does it (vorn_button_message.h).
    parsedCommand parsed;
    // message must not be null. The copy is freed through parsed.buffer once the script has
    // returned.
    vorn_split_button_message(&parsed, message[0] != '\0' ? copyOf(message) : nullptr, emptyText);
    vorn_button_record record;
    memset(&record, 0, sizeof record);
    record.id = id;
    record.message = &parsed;
    script_->callback(&record, vorn_kind_button);
    free(parsed.buffer);
}

void* c_runtime_host::raw(void* data, int32_t kind) {
    // Unlike command(), this hands no reply back; that is left to the caller.
    return script_ != nullptr ? script_->callback(data, kind) : nullptr;
}

int c_runtime_host::keptReplies() const {
    int kept = 0;
    // The null test comes first because a free slot has no command to judge.
    for (const outstanding& o : outstanding_) kept += o.reply != nullptr && vorn_reply_comes_back(o.command);
    return kept;
}

void c_runtime_host::clearLogs() {
    sent_.clear();
}

}  // namespace vorn_win_test
