// Notification holders: what a script's handlers receive.
//
// Each holder holds exactly one pointer, to data the host (or the dispatcher)
// owns. The dispatcher builds it on its own stack for one handler call, so a
// handler must not keep it. Text accessors return fresh copies; beside each,
// a ...Text() view reads the text in place (valid during the handler call
// only, owned by the host or the dispatcher), an ...Is() compares it in place
// (exactly, byte for byte, as vorn_string's == does; null is the empty text)
// and an ...Int() converts it as vorn_string::toInt does, all without a copy.
#pragma once

#include <stdint.h>

#include "parsedCommand.h"
#include "vorn_host_records.h"
#include "vorn_string.h"

// Whether two plain texts are the same, byte for byte; null reads as empty.
// Both are borrowed for the call.
// Inline: the texts compared are short (names and ids).
inline bool vorn_notify_same(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == '\0') return true;
    }
}

// Kinds 6 (data) and 7 (extra): an opaque pointer from the host.
class dataNotify {
public:
    explicit dataNotify(void* data) : data_(data) {}
    // The host's pointer, owned by the host, valid during the handler call.
    void* data() const { return data_; }

private:
    void* data_;
};

// Kind 1: a device slot's value changed.
class infoNotify {
public:
    // record: the host's info record, valid during the handler call.
    explicit infoNotify(const vorn_info_record* record) : record_(record) {}
    int32_t device() const { return record_->device; }
    int32_t index() const { return record_->index; }
    vorn_string value() const { return vorn_string(record_->value); }
    const char* valueText() const { return record_->value; }
    bool valueIs(const char* text) const { return vorn_notify_same(record_->value, text); }
    int32_t valueInt() const { return vorn_string::toInt(record_->value); }
    // The host's record, owned by the host, valid during the handler call.
    const vorn_info_record* record() const { return record_; }

private:
    const vorn_info_record* record_;
};

// Kind 2: a control was operated.
class buttonNotify {
public:
    // record: the host's button record, valid during the handler call.
    explicit buttonNotify(const vorn_button_record* record) : record_(record) {}
    // Id of the control operated (empty when the host gave none).
    vorn_string id() const { return vorn_string(record_->id); }
    const char* idText() const { return record_->id != nullptr ? record_->id : ""; }
    bool idIs(const char* text) const { return vorn_notify_same(record_->id, text); }
    // Name and value of the control's message (empty when the host gave none).
    vorn_string messageName() const { return vorn_string(messageNameText()); }
    vorn_string messageValue() const { return vorn_string(messageValueText()); }
    const char* messageNameText() const {
        return record_->message != nullptr && record_->message->name != nullptr ? record_->message->name : "";
    }
    const char* messageValueText() const {
        return record_->message != nullptr && record_->message->value != nullptr ? record_->message->value : "";
    }
    bool messageNameIs(const char* text) const { return vorn_notify_same(messageNameText(), text); }
    // The host's record, owned by the host, valid during the handler call.
    const vorn_button_record* record() const { return record_; }

private:
    const vorn_button_record* record_;
};

// Kind 3: a script command, parsed by the dispatcher.
class commandNotify {
public:
    // command: the dispatcher's parse, valid during the handler call.
    explicit commandNotify(const parsedCommand* command) : command_(command) {}
    vorn_string name() const { return vorn_string(command_->name); }
    vorn_string value() const { return vorn_string(command_->value); }
    const char* nameText() const { return command_->name; }
    const char* valueText() const { return command_->value; }
    bool nameIs(const char* text) const { return vorn_notify_same(command_->name, text); }
    int32_t valueInt() const { return vorn_string::toInt(command_->value); }
    // The whole parse (sub-fields included), owned by the dispatcher.
    const parsedCommand* command() const { return command_; }

private:
    const parsedCommand* command_;
};
