// probe_script: a script that records what its handlers receive, for the
// framework tests. commandReply is what commandCallback answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn_script_helper.h"

namespace vorn_test {

struct handler_call {
    std::string handler;  // "button", "info", "command", "number", "data", "extra"
    std::string id;       // button id, or command name
    std::string name;     // button message name
    std::string value;    // info value, button message value or command value
    int32_t device = 0;   // info device, or the number of kind 4
    int32_t index = 0;    // info index, or the sub-field count of a command
    void* data = nullptr; // kinds 6 and 7
    bool buffered = false;  // command: the parse owns a buffer
    const void* copy = nullptr;  // command: that buffer (its address only)
};

class probe_script : public vorn_script_helper {
public:
    probe_script(vorn_client_callback* host, const char* path) : vorn_script_helper(host, path) {}

    void setAlarmHandling(bool on) { alarmHandling = on; }
    bool alarmHandlingSet() const { return alarmHandling; }
    using vorn_script_helper::handBack;
    using vorn_script_helper::send;

    void buttonCallback(buttonNotify* notification) override {
        handler_call call;
        call.handler = "button";
        call.id = notification->id().c_str();
        call.name = notification->messageName().c_str();
        call.value = notification->messageValue().c_str();
        calls.push_back(call);
    }
    int32_t infoCallback(infoNotify* notification) override {
        handler_call call;
        call.handler = "info";
        call.device = notification->device();
        call.index = notification->index();
        call.value = notification->value().c_str();
        calls.push_back(call);
        return 77;  // the dispatcher ignores it
    }
    vorn_string commandCallback(commandNotify* notification) override {
        handler_call call;
        call.handler = "command";
        call.id = notification->name().c_str();
        call.value = notification->value().c_str();
        call.index = notification->command()->subCount;
        call.buffered = notification->command()->buffer != nullptr;
        call.copy = notification->command()->buffer;
        calls.push_back(call);
        return vorn_string(commandReply.c_str());
    }
    void numberCallback(int32_t number) override {
        handler_call call;
        call.handler = "number";
        call.device = number;
        calls.push_back(call);
    }
    void dataCallback(dataNotify* notification) override {
        handler_call call;
        call.handler = "data";
        call.data = notification->data();
        calls.push_back(call);
    }
    void extraCallback(dataNotify* notification) override {
        handler_call call;
        call.handler = "extra";
        call.data = notification->data();
        calls.push_back(call);
    }

    std::vector<handler_call> calls;
    std::string commandReply;
};

}  // namespace vorn_test
