// The dispatcher: turns the host's callback(data, kind) into handler calls.
#include <stdlib.h>
#include <string.h>

#include "command_text.h"
#include "vorn_script_helper.h"

void* vorn_script_helper::callback(void* data, int32_t kind) {
    switch (kind) {
    case vorn_kind_info: {
        // A null record carries nothing to deliver.
        if (data == nullptr) return nullptr;
        infoNotify notification(static_cast<const vorn_info_record*>(data));
        infoCallback(&notification);
        return nullptr;
    }
    case vorn_kind_button: {
        if (data == nullptr) return nullptr;
        buttonNotify notification(static_cast<const vorn_button_record*>(data));
        if (alarmHandling)
            interceptButton(&notification);
        else
            buttonCallback(&notification);
        return nullptr;
    }
    case vorn_kind_script: {
        parsedCommand command;
        const char* const text = static_cast<const char*>(data);
        const size_t textLength = text != nullptr ? strlen(text) : 0;
        // Without memory for the copy there is no command to hand on.
        if (!command.build(text, textLength)) return nullptr;
        char* result = nullptr;
        {
            commandNotify notification(&command);
            const vorn_string reply = commandCallback(&notification);
            const size_t length = reply.length();
            if (length != 0) {
                // A block of its own, exactly the reply and its NUL, owned by
                // this script until the host hands it back (kind 5), which
                // frees it with this module's free. The reply is the
                // handler's own text, never inside the parse's copy.
                result = static_cast<char*>(malloc(length + 1));
                if (result != nullptr) vorn_detail::put(result, reply.c_str(), length + 1);
            }
        }
        if (command.buffer != nullptr) command.release();
        return result;
    }
    case vorn_kind_number:
        // The data word itself is the number: its low 32 bits.
        numberCallback(static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))));
        return nullptr;
    case vorn_kind_release:
        if (data != nullptr) free(data);
        return nullptr;
    case vorn_kind_data: {
        dataNotify notification(data);
        dataCallback(&notification);
        return nullptr;
    }
    case vorn_kind_extra: {
        dataNotify notification(data);
        extraCallback(&notification);
        return nullptr;
    }
    default:
        return nullptr;
    }
}

void vorn_script_helper::extraCallback(dataNotify*) {}

void vorn_script_helper::dataCallback(dataNotify*) {}
