/*
 * Copies a message text into one malloc'd buffer and cuts it in place, so name, sub-fields and
 * value are pointers into that buffer and die with it.
 */
#include "boundary/message_builder.h"

#include <cstdlib>
#include <cstring>

namespace vorn_host {

namespace {
const char empty_text[1] = {'\0'};
}

const char* host_message::empty() { return empty_text; }

host_message::host_message(const char* text) {
    std::memset(&command_, 0, sizeof command_);
    command_.name = empty_text;
    for (auto& sub : command_.subs) sub = empty_text;
    command_.value = empty_text;
    command_.buffer = nullptr;
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0) return;
    char* buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer) return;
    std::memcpy(buffer, text, length + 1);
    command_.buffer = buffer;
    for (size_t i = 0; i < length; ++i) {
        // Tested before either separator, so after the last allowed sub-field a later "=" is no
        // longer cut and stays in that sub-field.
        if (command_.subCount >= parsedCommand::maxSubs) break;
        if (buffer[i] == '.') {
            if (command_.name == empty_text) command_.name = buffer;
            buffer[i] = '\0';
            // For "a.b=c" the name is "a", this entry reads "b" once the "=" is overwritten, and
            // value is "c".
            command_.subs[command_.subCount++] = buffer + i + 1;
        } else if (buffer[i] == '=') {
            if (command_.name == empty_text) command_.name = buffer;
            buffer[i] = '\0';
            command_.hasValue = 1;
            command_.value = buffer + i + 1;
            break;
        }
    }
    if (command_.name == empty_text) command_.name = buffer;
}

host_message::~host_message() { std::free(command_.buffer); }

}  // namespace vorn_host
