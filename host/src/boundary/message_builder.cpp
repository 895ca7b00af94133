/*
 * Keeps a malloc'ed copy of the text and has the command filled from it; for a null or empty text,
 * or when malloc fails, the split gets a null buffer.
 */
#include "boundary/message_builder.h"

#include <cstdlib>
#include <cstring>

#include "vorn_button_message.h"

namespace vorn_host {

namespace {
const char empty_text[1] = {'\0'};
}

const char* host_message::empty() { return empty_text; }

host_message::host_message(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    char* buffer = length != 0 ? static_cast<char*>(std::malloc(length + 1)) : nullptr;
    if (buffer) std::memcpy(buffer, text, length + 1);
    vorn_split_button_message(&command_, buffer, empty_text);
}

host_message::~host_message() { std::free(command_.buffer); }

}  // namespace vorn_host
